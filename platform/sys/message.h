// The system's message texts for the failure codes this program and its services can produce.
// Codes without a text have none: callers supply their own fallback.
#pragma once

#include <optional>
#include <string_view>

#include "platform/sys/wintypes.h"

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The text for a result code (an HRESULT, or a Win32 error code, bare or as an HRESULT of the
// Win32 facility), without the line end the system puts after it. Empty for an unknown code.
std::optional<std::u16string_view> LookupSystemMessage(DWORD code);

// FORMAT_MESSAGE_FROM_SYSTEM (with or without FORMAT_MESSAGE_IGNORE_INSERTS; the texts have no
// inserts) into a caller's buffer of nSize units: the text and CR LF, zero-terminated. Returns
// the units written before the terminator; 0 and the last error ERROR_MR_MID_NOT_FOUND for a code
// without a text, ERROR_INSUFFICIENT_BUFFER for a short buffer, ERROR_INVALID_PARAMETER for any
// other use. The language argument is ignored: the texts are English.
DWORD FormatMessageW(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, void* Arguments);
