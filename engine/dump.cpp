/*
 * Renders bytes as a UTF-16 hex and character dump. RenderBinaryDump works out the exact length
 * first, allocates once and writes the header. It then hands the whole 16-byte lines to the kernel
 * picked from g_kernels and finishes a shorter last line itself with PutPartialLine.
 */
#include <cstring>
#include <limits>
#include <new>

#include "engine/engine.h"
#include "engine/kernels/dump_kernel.h"
#include "engine/kernels/families.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"

namespace vellum {

namespace dump {
namespace {

void ScalarFullLines(char16_t* out, const std::uint8_t* bytes, std::int32_t lines) {
  for (std::int32_t line = 0; line < lines; ++line, out += kFullLineUnits, bytes += kBytesPerLine) {
    for (int j = 0; j < kBytesPerLine; ++j) PutHex(out + 3 * j, bytes[j]);
    for (int j = 0; j < kBytesPerLine; ++j) out[kCharColumn + j] = CharFor(bytes[j]);
    PutLineEnd(out, kBytesPerLine);
  }
}

// A line of 1..15 bytes; the hex cells' spare units fall inside the fill.
void PutPartialLine(char16_t* out, const std::uint8_t* bytes, int count) {
  for (int j = 0; j < count; ++j) PutHex(out + 3 * j, bytes[j]);
  // For 5 bytes this fills units 15 to 47, so the characters still start at column 48, as in a
  // full line.
  for (int k = 3 * count; k < kCharColumn; ++k) out[k] = u' ';
  for (int j = 0; j < count; ++j) out[kCharColumn + j] = CharFor(bytes[j]);
  PutLineEnd(out, count);
}

}  // namespace

constexpr LineKernel scalar::kLines{ScalarFullLines};

}  // namespace dump

namespace {

using namespace kernels;
using namespace dump;

constexpr std::u16string_view kHeader = u"Binary data:\r\n";

constexpr Variant kVariants[] = {
    {"scalar", 0, &scalar::kLines},
#if defined(VELLUM_X86_KERNELS)
    {"sse2", kIsaSse2, &sse2::kLines},
#endif
};

// Constant initialisation lets code that runs during static start-up use the family.
constinit Family g_kernels(kVariants);

}  // namespace

Family& dump::Kernels() { return g_kernels; }

std::u16string RenderBinaryDump(const std::uint8_t* bytes, std::int32_t n) {
  // Null or negative input yields the header alone.
  if (bytes == nullptr || n < 0) n = 0;
  // Widened first, since adding 15 to a count near the 32-bit limit would overflow.
  const std::int64_t lines = (static_cast<std::int64_t>(n) + kBytesPerLine - 1) / kBytesPerLine;
  // For n = 17 this is 14 + 50 * 2 + 17 = 131 units: the header, a line of 66 and one of 51.
  const std::int64_t length =
      static_cast<std::int64_t>(kHeader.size()) + (kCharColumn + 2) * lines + n;
  if (length > std::numeric_limits<std::int32_t>::max()) AfxThrowMemoryException();

  std::u16string text;
  try {
    // Reserving first gives AdviseLargeBuffer the storage before resize writes zeros through it.
    text.reserve(static_cast<std::size_t>(length));
    AdviseLargeBuffer(text.data(), static_cast<std::size_t>(length) * sizeof(char16_t));
    text.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  char16_t* out = text.data();
  std::memcpy(out, kHeader.data(), kHeader.size() * sizeof(char16_t));
  out += kHeader.size();
  const std::int32_t full = n / kBytesPerLine;
  ActiveTable<LineKernel>(g_kernels).fullLines(out, bytes, full);
  out += static_cast<std::size_t>(full) * kFullLineUnits;
  if (const int rest = n % kBytesPerLine; rest != 0) {
    PutPartialLine(out, bytes + static_cast<std::size_t>(full) * kBytesPerLine, rest);
  }
  return text;
}

}  // namespace vellum
