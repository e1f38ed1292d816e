// RenderBinaryDump: the length 14 + 50 * ceil(n / 16) + n, the header, and each line checked
// column by column against the bytes: lower-case hex pairs with a space, fill to column 48, the
// character column by its table, CR LF; and the same text from every variant of its kernels.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "fuzz/fuzz_common.h"

namespace vellum {
namespace {

char16_t Hex(unsigned v) { return static_cast<char16_t>(v < 10 ? u'0' + v : u'a' + v - 10); }

char16_t Shown(std::uint8_t b) {
  if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D) return u'.';
  if (b < 0x80) return b;
  return static_cast<char16_t>(0xFF00 + b);
}

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellum;
  if (size > (1u << 20)) return 0;
  const std::unique_ptr<std::uint8_t[]> bytes = vellum::fuzz::ExactCopy(data, size);
  const auto n = static_cast<std::int32_t>(size);

  static const std::vector<const kernels::Variant*> variants = dump::Kernels().Supported();
  const std::u16string dump = RenderBinaryDump(bytes.get(), n);
  // Every variant writes the same text.
  for (const kernels::Variant* v : variants) {
    FUZZ_CHECK(dump::Kernels().Force(v->name));
    FUZZ_CHECK(RenderBinaryDump(bytes.get(), n) == dump);
  }
  dump::Kernels().Force("");
  const std::size_t lines = (size + 15) / 16;
  FUZZ_CHECK(dump.size() == 14 + 50 * lines + size);
  FUZZ_CHECK(dump.compare(0, 14, u"Binary data:\r\n") == 0);

  std::size_t at = 14;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t first = line * 16;
    const std::size_t count = std::min<std::size_t>(16, size - first);
    const char16_t* l = dump.data() + at;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t b = bytes[first + i];
      FUZZ_CHECK(l[3 * i] == Hex(b >> 4));
      FUZZ_CHECK(l[3 * i + 1] == Hex(b & 15));
      FUZZ_CHECK(l[3 * i + 2] == u' ');
    }
    for (std::size_t c = 3 * count; c < 48; ++c) FUZZ_CHECK(l[c] == u' ');
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t c = l[48 + i];
      FUZZ_CHECK(c == Shown(bytes[first + i]));
      // Only what the table allows: no tab, line break or zero, nothing in U+0080..U+FF7F.
      FUZZ_CHECK(c != 0 && c != u'\t' && c != u'\r' && c != u'\n');
      FUZZ_CHECK(c < 0x80 || c >= 0xFF80);
    }
    FUZZ_CHECK(l[48 + count] == u'\r' && l[49 + count] == u'\n');
    at += 50 + count;
  }
  FUZZ_CHECK(at == dump.size());
  // The only line breaks are the line ends: 1 + lines CR LF pairs.
  FUZZ_CHECK(static_cast<std::size_t>(std::count(dump.begin(), dump.end(), u'\r')) == 1 + lines);
  FUZZ_CHECK(static_cast<std::size_t>(std::count(dump.begin(), dump.end(), u'\n')) == 1 + lines);
  return 0;
}
