// ClassifyDecoded and IsTextUnicode: the same answer twice and under every variant of the text
// test's counting loops, the verdict the table gives for IsTextUnicode's own answer to the request
// 0x100F, and that answer consistent with what the text test promises of each result (the ones
// that can be checked exactly from the bytes, and the independence of each test from the others
// requested with it).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_common.h"
#include "platform/sys/kernels.h"
#include "platform/sys/textcount.h"
#include "platform/sys/textunicode.h"

namespace vellum {
namespace {

constexpr INT kRequest = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_NULL_BYTES;
constexpr INT kEveryResult = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_REVERSE_MASK |
                             IS_TEXT_UNICODE_NOT_UNICODE_MASK | IS_TEXT_UNICODE_NOT_ASCII_MASK;

bool Ascii16Unit(std::uint8_t lo, std::uint8_t hi) {
  return hi == 0 && ((lo >= 0x20 && lo <= 0x7E) || lo == '\t' || lo == '\r' || lo == '\n');
}

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellum;
  if (size > (1u << 20)) return 0;
  static const std::vector<const kernels::Variant*> counting = textcount::Kernels().Supported();
  const std::unique_ptr<std::uint8_t[]> bytes = vellum::fuzz::ExactCopy(data, size);
  const std::uint8_t* p = bytes.get();
  const auto n = static_cast<std::int32_t>(size);

  INT flags = kRequest;
  const BOOL answer = IsTextUnicode(p, n, &flags);
  const DecodedKind expected = !answer ? DecodedKind::AnsiText
                               : (flags & IS_TEXT_UNICODE_UNICODE_MASK) != 0
                                   ? DecodedKind::UnicodeText
                                   : DecodedKind::Binary;
  const DecodedKind first = ClassifyDecoded(p, n);
  FUZZ_CHECK(first == expected);
  FUZZ_CHECK(ClassifyDecoded(p, n) == first);
  for (const kernels::Variant* v : counting) {
    FUZZ_CHECK(textcount::Kernels().Force(v->name));
    INT again = kRequest;
    FUZZ_CHECK(IsTextUnicode(p, n, &again) == answer && again == flags);
    FUZZ_CHECK(ClassifyDecoded(p, n) == first);
  }
  textcount::Kernels().Force("");

  // The answer and the returned set.
  FUZZ_CHECK((flags & ~kRequest) == 0);
  FUZZ_CHECK((answer != 0) == (flags != 0));
  const bool hasZero = std::find(p, p + size, 0) != p + size;
  FUZZ_CHECK(((flags & IS_TEXT_UNICODE_NULL_BYTES) != 0) == hasZero);
  FUZZ_CHECK(((flags & IS_TEXT_UNICODE_SIGNATURE) != 0) ==
             (size >= 2 && p[0] == 0xFF && p[1] == 0xFE));
  // Every unit printable ASCII or tab, CR, LF, and not all of them whitespace.
  bool ascii16 = size > 0 && size % 2 == 0;
  bool visible = false;
  for (std::size_t i = 0; ascii16 && i + 1 < size; i += 2) {
    ascii16 = Ascii16Unit(p[i], p[i + 1]);
    visible |= p[i] > 0x20;
  }
  ascii16 = ascii16 && visible;
  FUZZ_CHECK(((flags & IS_TEXT_UNICODE_ASCII16) != 0) == ascii16);
  if (flags & IS_TEXT_UNICODE_CONTROLS) FUZZ_CHECK(flags & IS_TEXT_UNICODE_STATISTICS);
  if (size % 2 != 0)
    FUZZ_CHECK((flags & (IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS |
                         IS_TEXT_UNICODE_CONTROLS)) == 0);
  // The verdict on a text whose bytes are all nonzero is never Binary.
  if (!hasZero) FUZZ_CHECK(first != DecodedKind::Binary);

  // Each test answers the same whatever else is asked with it.
  INT every = kEveryResult;
  IsTextUnicode(p, n, &every);
  FUZZ_CHECK((every & kRequest) == flags);
  FUZZ_CHECK(((every & IS_TEXT_UNICODE_ODD_LENGTH) != 0) == (size % 2 != 0));
  FUZZ_CHECK((every & IS_TEXT_UNICODE_DBCS_LEADBYTE) == 0);
  for (INT bit = 1; bit <= 0x8000; bit <<= 1) {
    INT one = bit;
    const BOOL oneAnswer = IsTextUnicode(p, n, &one);
    FUZZ_CHECK(one == (every & bit));
    FUZZ_CHECK((oneAnswer != 0) == (one != 0));
  }

  // Decoded bytes in a larger zero-filled buffer are judged on the decoded count alone.
  std::unique_ptr<std::uint8_t[]> padded(new std::uint8_t[size + 8]());
  std::copy_n(data, size, padded.get());
  FUZZ_CHECK(ClassifyDecoded(padded.get(), n) == first);
  return 0;
}
