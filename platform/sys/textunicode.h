// The statistical UTF-16 text test. The caller names the tests it wants in *lpiResult; the set
// is replaced with the results of those tests only. The answer is TRUE exactly when at least one
// requested result is reported. A null lpiResult asks for IS_TEXT_UNICODE_UNICODE_MASK.
//
// Results (UTF-16 little-endian; the REVERSE_ ones are the same tests on byte-swapped units):
//  ASCII16     an even size, and every unit is a printable ASCII character, tab, CR or LF, not
//              all of them whitespace.
//  STATISTICS  the units read as good text in their own right, and better than the same bytes
//              read as 8-bit text in the code set of the calling thread's locale. Over the whole
//              buffer, few faults: C0 and C1 controls other than tab, LF, FF, CR and escape,
//              noncharacters, private use, unpaired surrogates, zero units other than trailing
//              padding shorter than the text (none under 100 units, 1% above). Over a bounded
//              sample, the two readings weighed by the properties of their characters
//              (textreading.h); the UTF-16 reading must also be plausible alone (PlausibleUtf16:
//              few unusual characters, no word of three writing systems, a short text of two, a
//              few characters of one and not letters and symbols mixed, not every letter
//              accented, one character alone only an everyday ideograph, a kana, a character
//              beyond the BMP or a letter of an alphabet of few letters, enough evidence for its
//              length). Rules before the weighing: zero bytes before the end
//              leave no 8-bit reading; zero bytes mostly on the units' low side are the other
//              byte order's; plain ASCII (printable, tab, LF, FF, CR) is UTF-16 only when it is
//              no row of one byte, the UTF-16 reading has no unusual character and outweighs the
//              ASCII reading, whose words are weighed by their shape too; well-formed UTF-8
//              beyond ASCII that reads as words is, in a UTF-8 locale, never UTF-16; a tie goes
//              to 8-bit text.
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
