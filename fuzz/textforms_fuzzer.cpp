// The text forms and the code-page services under them. The first input byte picks the thread's
// and the global locale (C or C.UTF-8); the rest is taken as UTF-16LE units and as raw bytes.
// Checked: every buffer handed over is exactly the size asked for, so that AddressSanitizer sees
// any access past it; a size query agrees with the conversion; a buffer one short or smaller fails
// with ERROR_INSUFFICIENT_BUFFER holding whole characters and nothing past them; every UTF-8 kernel
// gives the scalar kernel's result; the Unicode form round-trips any bytes of even length, UTF-16
// without unpaired surrogates round-trips through UTF-8, well-formed UTF-8 through UTF-16; and
// TextToBytes under AnsiMbcs is the text up to its first zero unit in the thread's code set.
#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_common.h"
#include "platform/sys/codepage.h"
#include "platform/sys/lasterror.h"
#include "platform/sys/utf.h"
#include "tests/support/encodings.h"

namespace vellum {
namespace {

bool IsHigh(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool IsLow(char16_t u) { return (u & 0xFC00) == 0xDC00; }

// The C locale's code set, ASCII: one byte per character, '?' for any character beyond it (a
// surrogate pair is one character).
std::string ModelAscii(const std::u16string& s, std::vector<std::size_t>* ends = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) ++i;
    out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    if (ends) ends->push_back(out.size());
  }
  return out;
}

std::u16string WithoutUnpaired(const std::u16string& s) {
  std::u16string out = s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsHigh(out[i]) && i + 1 < out.size() && IsLow(out[i + 1])) {
      ++i;
    } else if (IsHigh(out[i]) || IsLow(out[i])) {
      out[i] = 0xFFFD;
    }
  }
  return out;
}

bool IsUtf8CodeSet(UINT cp) { return cp == CP_UTF8 || CodePageCodeSet(cp) == "UTF-8"; }

std::string ModelNarrow(UINT cp, const std::u16string& s, std::vector<std::size_t>* ends) {
  return IsUtf8CodeSet(cp) ? test::PlainUtf8(s, ends) : ModelAscii(s, ends);
}

constexpr char kNarrowFill = '\xFF';  // neither UTF-8 nor ASCII ever holds this byte

void CheckToNarrow(UINT cp, const std::u16string& text) {
  std::vector<std::size_t> ends;
  const std::string expected = ModelNarrow(cp, text, &ends);
  const int units = static_cast<int>(text.size());
  std::unique_ptr<char16_t[]> src(new char16_t[text.size()]);
  std::copy(text.begin(), text.end(), src.get());

  const int size = WideCharToMultiByte(cp, 0, src.get(), units, nullptr, 0, nullptr, nullptr);
  FUZZ_CHECK(size == static_cast<int>(expected.size()));
  std::unique_ptr<char[]> out(new char[expected.size()]);
  FUZZ_CHECK(WideCharToMultiByte(cp, 0, src.get(), units, out.get(), size, nullptr, nullptr) ==
             size);
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.get()));

  // Short buffers: the whole characters that fit, then ERROR_INSUFFICIENT_BUFFER. What stands in
  // the buffer after them is unspecified (the vector path may have converted further), but
  // nothing is written outside it: the exact-size heap buffer lets the sanitizer see that.
  for (int cap : {size - 1, size / 2, 1}) {
    if (cap <= 0 || cap >= size) continue;
    std::unique_ptr<char[]> small(new char[cap]);
    std::fill_n(small.get(), cap, kNarrowFill);
    SetLastError(ERROR_SUCCESS);
    FUZZ_CHECK(WideCharToMultiByte(cp, 0, src.get(), units, small.get(), cap, nullptr, nullptr) ==
               0);
    FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    std::size_t fit = 0;
    for (std::size_t e : ends)
      if (e <= static_cast<std::size_t>(cap)) fit = e;
    FUZZ_CHECK(std::equal(expected.begin(), expected.begin() + fit, small.get()));
  }

  // Zero-terminated: the text up to its first zero unit, and the terminator.
  std::unique_ptr<char16_t[]> terminated(new char16_t[text.size() + 1]);
  std::copy(text.begin(), text.end(), terminated.get());
  terminated[text.size()] = 0;
  const std::u16string body = text.substr(0, text.find(u'\0'));
  const std::string bodyBytes = ModelNarrow(cp, body, nullptr);
  const int tsize = WideCharToMultiByte(cp, 0, terminated.get(), -1, nullptr, 0, nullptr, nullptr);
  FUZZ_CHECK(tsize == static_cast<int>(bodyBytes.size()) + 1);
  std::unique_ptr<char[]> tout(new char[tsize]);
  FUZZ_CHECK(WideCharToMultiByte(cp, 0, terminated.get(), -1, tout.get(), tsize, nullptr,
                                 nullptr) == tsize);
  FUZZ_CHECK(std::equal(bodyBytes.begin(), bodyBytes.end(), tout.get()) && tout[tsize - 1] == 0);

  // Back to UTF-16: what was representable comes back.
  std::unique_ptr<char16_t[]> back(new char16_t[expected.size()]);
  const int wsize = MultiByteToWideChar(cp, 0, out.get(), size, nullptr, 0);
  FUZZ_CHECK(MultiByteToWideChar(cp, 0, out.get(), size, back.get(), wsize) == wsize);
  if (IsUtf8CodeSet(cp)) {
    const std::u16string repaired = WithoutUnpaired(text);
    FUZZ_CHECK(std::u16string(back.get(), wsize) == repaired);
  } else {
    FUZZ_CHECK(wsize == size);
    for (int i = 0; i < wsize; ++i) FUZZ_CHECK(back[i] == static_cast<char16_t>(out[i]));
  }
}

// Narrow bytes to UTF-16 and, for text that converts cleanly, back to the same bytes.
std::u16string CheckToWide(UINT cp, const std::string& bytes) {
  const int n = static_cast<int>(bytes.size());
  std::unique_ptr<char[]> src(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), src.get());
  const int size = MultiByteToWideChar(cp, 0, src.get(), n, nullptr, 0);
  FUZZ_CHECK(size > 0 && size <= n);
  std::unique_ptr<char16_t[]> out(new char16_t[size]);
  FUZZ_CHECK(MultiByteToWideChar(cp, 0, src.get(), n, out.get(), size) == size);
  const std::u16string wide(out.get(), size);
  const bool utf8 = IsUtf8CodeSet(cp);
  if (!utf8) {
    FUZZ_CHECK(size == n);
    for (int i = 0; i < n; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      FUZZ_CHECK(wide[i] == (b < 0x80 ? char16_t{b} : char16_t{0xFFFD}));
    }
  }

  // Character boundaries of the result: not between the two units of a pair.
  char16_t fill = 0xFFFF;
  while (wide.find(fill) != std::u16string::npos) --fill;
  for (int cap : {size - 1, size / 2, 1}) {
    if (cap <= 0 || cap >= size) continue;
    std::unique_ptr<char16_t[]> small(new char16_t[cap]);
    std::fill_n(small.get(), cap, fill);
    SetLastError(ERROR_SUCCESS);
    FUZZ_CHECK(MultiByteToWideChar(cp, 0, src.get(), n, small.get(), cap) == 0);
    FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    int fit = cap;
    if (IsHigh(wide[fit - 1]) && IsLow(wide[fit])) --fit;
    FUZZ_CHECK(std::equal(wide.begin(), wide.begin() + fit, small.get()));
    for (int i = fit; i < cap; ++i) FUZZ_CHECK(small[i] == fill);
  }

  if (utf8 && vellum::utf::CountIllFormedUtf8(bytes.data(), bytes.size()) == 0) {
    FUZZ_CHECK(test::PlainUtf8(wide) == bytes);
  }
  return wide;
}

void SetThreadLocale(bool utf8) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  static locale_t u = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  uselocale(utf8 && u ? u : c);
}

void SetGlobalLocale(bool utf8) {
  static int current = -1;
  if (current == static_cast<int>(utf8)) return;
  std::setlocale(LC_ALL, utf8 ? "C.UTF-8" : "C");
  current = utf8;
}

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellum;
  if (size == 0 || size > (1u << 16)) return 0;
  static const std::vector<const kernels::Variant*> variants = utf::Kernels().Supported();
  const std::uint8_t mode = data[0];
  SetThreadLocale(mode & 1);
  SetGlobalLocale(mode & 2);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                    (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));

  // The Unicode form: bytes -> text -> bytes is the identity on every even length.
  {
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), raw.get());
    const auto n = static_cast<std::int32_t>(bytes.size());
    const DisplayString wide = BytesToText(raw.get(), n, TextForm::Unicode);
    FUZZ_CHECK(wide.form == TextForm::Unicode && wide.wide == text);
    const ByteBuffer again = TextToBytes(wide.wide, TextForm::Unicode);
    FUZZ_CHECK(again.GetCount() == (n & ~1));
    FUZZ_CHECK(again.GetCount() == 0 ||
               std::equal(raw.get(), raw.get() + again.GetCount(), again.GetData()));
    const DisplayString narrow = BytesToText(raw.get(), n, TextForm::AnsiMbcs);
    FUZZ_CHECK(narrow.form == TextForm::AnsiMbcs && narrow.narrow == bytes);
  }

  // AnsiMbcs: the text up to its first zero unit in the thread's code set.
  {
    const std::u16string body = text.substr(0, text.find(u'\0'));
    const std::string expected = ModelNarrow(CP_THREAD_ACP, body, nullptr);
    const ByteBuffer ansi = TextToBytes(text, TextForm::AnsiMbcs);
    FUZZ_CHECK(ansi.GetCount() == static_cast<std::int32_t>(expected.size()));
    FUZZ_CHECK(expected.empty() ||
               std::memcmp(expected.data(), ansi.GetData(), expected.size()) == 0);
  }

  if (!text.empty()) {
    for (UINT cp : {CP_ACP, CP_THREAD_ACP}) CheckToNarrow(cp, text);
  }
  if (!bytes.empty()) {
    for (UINT cp : {CP_ACP, CP_THREAD_ACP}) CheckToWide(cp, bytes);
  }

  // UTF-8 under every kernel, each against the scalar kernel's result.
  std::u16string scalarWide;
  for (const kernels::Variant* variant : variants) {
    FUZZ_CHECK(utf::Kernels().Force(variant->name));
    if (!text.empty()) CheckToNarrow(CP_UTF8, text);
    if (!bytes.empty()) {
      const std::u16string wide = CheckToWide(CP_UTF8, bytes);
      if (variant == variants.front()) scalarWide = wide;
      FUZZ_CHECK(wide == scalarWide);
    }
  }
  utf::Kernels().Force("");
  return 0;
}
