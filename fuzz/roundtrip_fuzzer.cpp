// Base64EncodeBytes under every kernel, then Base64DecodeText under every kernel: the same text
// from each encoder, only alphabet characters with "=" only as the last one or two, the length of
// Base64RequiredLength, buffers respected both ways, and the original bytes back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/base64.h"

namespace vellum {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool InAlphabet(char c) { return c != 0 && std::memchr(kAlphabet, c, 64) != nullptr; }

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellum;
  if (size > (1u << 20)) return 0;
  static const std::vector<const kernels::Variant*> kernels = base64::Kernels().Supported();
  const std::unique_ptr<std::uint8_t[]> bytes = vellum::fuzz::ExactCopy(data, size);
  const auto n = static_cast<std::int32_t>(size);

  const std::int32_t required = Base64RequiredLength(n);
  FUZZ_CHECK(required == 4 * ((n + 2) / 3));
  const std::string expected = test::ReferenceBase64(bytes.get(), size);
  FUZZ_CHECK(static_cast<std::int32_t>(expected.size()) == required);

  for (const kernels::Variant* encoder : kernels) {
    FUZZ_CHECK(base64::Kernels().Force(encoder->name));
    std::unique_ptr<char[]> text(new char[required ? required : 1]);
    std::int32_t len = required;
    FUZZ_CHECK(Base64EncodeBytes(bytes.get(), n, text.get(), &len));
    FUZZ_CHECK(len == required);
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), text.get()));
    const std::int32_t pads = n % 3 == 0 ? 0 : 3 - n % 3;
    for (std::int32_t i = 0; i < len; ++i)
      FUZZ_CHECK(i >= len - pads ? text[i] == '=' : InAlphabet(text[i]));

    // One character short: refused, nothing written, the length kept.
    if (required > 0) {
      std::unique_ptr<char[]> shortText(new char[required - 1 ? required - 1 : 1]);
      std::memset(shortText.get(), '#', required - 1);
      std::int32_t shortLen = required - 1;
      FUZZ_CHECK(!Base64EncodeBytes(bytes.get(), n, shortText.get(), &shortLen));
      FUZZ_CHECK(shortLen == required - 1);
      for (std::int32_t i = 0; i < required - 1; ++i) FUZZ_CHECK(shortText[i] == '#');
    }
    // Room to spare: what follows the text stays as it was.
    {
      std::unique_ptr<char[]> wide(new char[required + 5]);
      std::memset(wide.get(), '#', required + 5);
      std::int32_t wideLen = required + 5;
      FUZZ_CHECK(Base64EncodeBytes(bytes.get(), n, wide.get(), &wideLen));
      FUZZ_CHECK(wideLen == required);
      for (std::int32_t i = required; i < required + 5; ++i) FUZZ_CHECK(wide[i] == '#');
    }

    for (const kernels::Variant* decoder : kernels) {
      FUZZ_CHECK(base64::Kernels().Force(decoder->name));
      // The output as the From Base64 command sizes it: as long as the text.
      std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[len ? len : 1]);
      std::fill_n(back.get(), len, 0);
      const Base64DecodeResult r = Base64DecodeText(text.get(), len, back.get(), len);
      FUZZ_CHECK(r.success);
      FUZZ_CHECK(r.count == n);
      FUZZ_CHECK(std::equal(bytes.get(), bytes.get() + size, back.get()));
      // And into exactly the original size.
      std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size ? size : 1]);
      const Base64DecodeResult e = Base64DecodeText(text.get(), len, exact.get(), n);
      FUZZ_CHECK(e.success && e.count == n);
      FUZZ_CHECK(std::equal(bytes.get(), bytes.get() + size, exact.get()));
    }
  }
  return 0;
}
