// How well bytes read as text, for the UTF-16 text test: the UTF-16 reading and the 8-bit reading
// in the calling thread's locale's code set, each weighed by the same model of characters.
//
// The model asks, character by character, how unlikely it is that bytes that are not text of
// this reading give that character: a character of a small class (the letters of one script, the
// digits, the punctuation...) among all the byte sequences of its length is strong evidence, one
// of a big class is weak. The classes and their sizes come from ICU's character properties
// (general category, script, decomposition type, block), ICU's locale data (the letters some
// language uses, the ideographs of Chinese and Japanese) and the level-1 sets of GB 2312,
// JIS X 0208, Big5 and KS X 1001, and, for a legacy code set, from iconv's converter for it, the
// one the program displays text with. Characters rarely met in running text (letters no language
// lists, ideographs beyond the everyday sets, scripts of limited use with many letters) count
// less; unusual ones (presentation and compatibility forms, CJK extension A, the letters of Old
// Korean, format characters, stray marks) count less and are counted, since a short text hardly
// holds any. Symbols and
// emoji are text of their own kind, with their joiners and variation selectors; line breaks,
// tabs and format characters count less; a change of script between two letters with nothing
// between them costs evidence (Han with kana is one writing system, Han with Bopomofo another);
// characters that text does not hold (unassigned, private use, noncharacters, unpaired
// surrogates, C0 and C1 controls other than tab, LF, FF, CR, and bytes the code set does not
// take) cost much. In 8-bit text the ASCII bytes are weighed as words too.
//
// A long text is read in a bounded, fixed sample: its start and a few blocks spread over it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::text {

struct Reading {
  double evidence = 0;        // bits; the higher, the more the bytes look like text of the reading
  std::uint64_t chars = 0;    // characters read
  std::uint64_t bad = 0;      // of them, characters text does not hold
  std::uint64_t wide = 0;     // of them, characters of more than one byte or unit
  std::uint64_t unusual = 0;  // of them, characters everyday text seldom holds (rare ideographs,
                              // scripts of limited use, a second accent, a stray mark...)
  std::uint64_t letters = 0;  // of them, letters
  std::uint64_t ideographs = 0;      // of the letters, Han ideographs
  std::uint64_t rareIdeographs = 0;  // of those, ideographs beyond the everyday sets
  std::uint64_t accented = 0;        // of the letters, those with a diacritic
  std::uint64_t scriptChanges = 0;   // changes of writing system between letters
  std::uint64_t symbols = 0;         // of the characters, symbols
  std::uint64_t signs = 0;        // numbers and punctuation of the shared repertoire beyond ASCII
  std::uint64_t symbolKinds = 0;  // the blocks the symbols of the BMP come from, counted up to two
  std::uint64_t mixedWords = 0;   // words of letters of three writing systems or more
  std::uint64_t systems = 0;      // writing systems of the letters and marks, counted up to three
  bool loneWord = false;  // one character, which alone can be a word (an everyday ideograph...)
  bool utf8 = false;      // the 8-bit reading was in UTF-8
};

// Whether a UTF-16 reading is good text in its own right, whatever the other reading: few
// unusual characters, no word of three writing systems, not every letter accented, a short text
// not mostly of ideographs beyond the everyday sets, and enough evidence for its length.
bool PlausibleUtf16(const Reading& r);

// Whether well-formed UTF-8 reads as words: no word of three writing systems, a short text of
// two at most, a few characters of one, few unusual characters and hardly any in a short text.
bool PlausibleUtf8(const Reading& r);

// The units of p[0, 2 * units), little-endian or byte-swapped.
Reading ReadUtf16(const std::uint8_t* p, std::size_t units, bool swap);

// p[0, n) as text in the code set of the calling thread's locale.
Reading ReadEightBit(const std::uint8_t* p, std::size_t n);

}  // namespace vellum::text
