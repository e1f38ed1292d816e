// Code-page conversion between UTF-16 and narrow text, with the contract of the Windows calls of
// the same names. A code page stands for a code set: CP_ACP for the global locale's (the one
// start-up sets from the environment), CP_THREAD_ACP for the calling thread's locale's, CP_UTF8
// for UTF-8, any other number n for the converter's "CPn". A locale's code set that the converter
// cannot open under any spelling of its name, or that does not write the Base64 alphabet as ASCII,
// is a code page the program does not know: CP_ACP and CP_THREAD_ACP then stand for ISO-8859-1,
// which keeps every byte. UTF-8 takes the SIMD kernels; other code sets go through iconv, writing
// the default character ('?' unless one is given) for a character the code set cannot represent
// and U+FFFD for an invalid input sequence.
//
// Lengths: -1 means zero-terminated, and then the terminator is converted and counted too. An
// output size of 0 asks for the size needed. A result that would pass INT32_MAX fails with
// ERROR_ARITHMETIC_OVERFLOW. A buffer too small is filled with the whole characters that fit
// and the call fails with ERROR_INSUFFICIENT_BUFFER; the rest of that buffer is unspecified. A
// code page whose converter will not open fails with ERROR_INVALID_PARAMETER, or
// ERROR_OUTOFMEMORY when memory ran out. Failures return 0 and set the thread's last-error value
// (GetLastError).
#pragma once

#include <string>

#include "platform/sys/wintypes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// The code set a code page stands for on the calling thread, as the converter names it
// ("UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "CP1252"...; "ISO-8859-1" too for a locale's code set
// the program does not know).
std::string CodePageCodeSet(UINT codePage);

// Whether the code page writes each character U+0000..U+007F as the one byte of the same number
// and reads those bytes back as those characters (false for a code page the converter names only
// by number).
bool CodePageKeepsAscii(UINT codePage);
