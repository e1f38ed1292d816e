// The statistical UTF-16 text test. The caller names the tests it wants in *lpiResult; the set
// is replaced with the results of those tests only. The answer is TRUE exactly when at least one
// requested result is reported. A null lpiResult asks for IS_TEXT_UNICODE_UNICODE_MASK.
//
// Results (UTF-16 little-endian; the REVERSE_ ones are the same tests on byte-swapped units):
//  ASCII16     an even size, and every unit is a printable ASCII character, tab, CR or LF.
//  STATISTICS  the units read as text: well-formed (paired surrogates; no C0/C1 controls other
//              than tab, LF, FF, CR; no noncharacters, private use or blocks running text
//              hardly uses, such as CJK extension A and Yi; zero units only as
//              trailing padding), mostly of one script besides the common ASCII, Latin-1 and
//              punctuation, and the bytes do not read better as 8-bit text (ASCII, a single-
//              byte code page, UTF-8) -- unless the high bytes line up on every other byte as
//              only UTF-16 makes them.
//  CONTROLS    STATISTICS holds and one unit is CR, LF, tab, space or U+3000.
//  SIGNATURE   the bytes start FF FE.
//  ILLEGAL_CHARS a unit is U+FFFE (after the start), U+FFFF or an unpaired surrogate.
//  ODD_LENGTH  the size is odd.
//  NULL_BYTES  a byte is zero.
//  DBCS_LEADBYTE is never reported: the test knows no code page.
// Empty input reports nothing; one byte can report only ODD_LENGTH and NULL_BYTES.
#pragma once

#include "platform/sys/wintypes.h"

inline constexpr INT IS_TEXT_UNICODE_ASCII16 = 0x0001;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_ASCII16 = 0x0010;
inline constexpr INT IS_TEXT_UNICODE_STATISTICS = 0x0002;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_STATISTICS = 0x0020;
inline constexpr INT IS_TEXT_UNICODE_CONTROLS = 0x0004;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_CONTROLS = 0x0040;
inline constexpr INT IS_TEXT_UNICODE_SIGNATURE = 0x0008;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_SIGNATURE = 0x0080;
inline constexpr INT IS_TEXT_UNICODE_ILLEGAL_CHARS = 0x0100;
inline constexpr INT IS_TEXT_UNICODE_ODD_LENGTH = 0x0200;
inline constexpr INT IS_TEXT_UNICODE_DBCS_LEADBYTE = 0x0400;
inline constexpr INT IS_TEXT_UNICODE_NULL_BYTES = 0x1000;
inline constexpr INT IS_TEXT_UNICODE_UNICODE_MASK = 0x000F;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_MASK = 0x00F0;
inline constexpr INT IS_TEXT_UNICODE_NOT_UNICODE_MASK = 0x0F00;
inline constexpr INT IS_TEXT_UNICODE_NOT_ASCII_MASK = 0xF000;

BOOL IsTextUnicode(const void* lpv, int iSize, LPINT lpiResult);
