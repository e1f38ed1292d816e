// Text services throughput, each against a peer in the same run:
//  - UTF-16 -> UTF-8 (WideCharToMultiByte, CP_UTF8) with each of our kernels against ICU's
//    u_strToUTF8, on mostly-ASCII text (1 unit in 200 outside ASCII) and on mixed text (half
//    Cyrillic, some CJK and emoji), at 1 KiB, 1 MiB and 64 MiB of UTF-16 input;
//  - UTF-8 -> UTF-16 (MultiByteToWideChar, CP_UTF8, the automatic kernel) against ICU's
//    u_strFromUTF8 on the same texts in UTF-8 (bytes counted in UTF-8);
//  - the binary dump against a plain snprintf-per-byte loop;
//  - the UTF-16 text test (IsTextUnicode, the program's request, in a UTF-8 locale) on UTF-16
//    text, on 8-bit text (UTF-8) and on random binary, against memchr reading the same number of
//    bytes and, up to 1 MiB, against ICU's charset detector (ucsdet) on the same bytes.
//  - "vs" rows, ours ÷ simdutf (when the build has it): UTF-16 -> UTF-8 and UTF-8 -> UTF-16 with
//    each of our SIMD kernels against simdutf's kernel for the same instruction set (haswell for
//    AVX2, icelake for AVX-512), its validating conversions, on mostly-ASCII, mixed, multiscript
//    (Russian, Greek, Chinese and English words), Cyrillic-only and CJK-only text at 1 KiB, 1 MiB
//    and 64 MiB, each with the buffers on 64-byte boundaries ("aligned") and with the input one
//    code unit and the outputs 16 bytes past one ("misaligned"). The two run by turns, a batch
//    of calls each, and a row reports both throughputs and the median over its rounds of the
//    ratio of their times (above 1: ours is faster), from the thread's processor time. Both
//    outputs are checked byte for byte before any timing.
// Bytes per second count the input bytes of each operation.
//
// simdutf comes from a build configured with -DVELLUM_BENCH_PEERS=ON and CMAKE_PREFIX_PATH
// pointing at where it is installed; without it the benchmark says so and runs the rest.
//
//   text_bench --benchmark_min_time=0.2
//   text_bench --benchmark_filter=vs/ --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "byturns.h"
#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "platform/sys/codepage.h"
#include "platform/sys/textcount.h"
#include "platform/sys/textunicode.h"
#include "platform/sys/utf.h"

#if VELLUM_PEER_SIMDUTF
#include <simdutf.h>
#endif

namespace vellum {
namespace {

constexpr std::size_t kSizes[] = {1u << 10, 1u << 20, 64u << 20};

std::string SizeName(std::size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + "MiB"
                            : std::to_string(size >> 10) + "KiB";
}

enum class Mix { MostlyAscii, Mixed, Multiscript, Cyrillic, Cjk };

const char* MixName(Mix mix) {
  switch (mix) {
    case Mix::MostlyAscii:
      return "MostlyAscii";
    case Mix::Mixed:
      return "Mixed";
    case Mix::Multiscript:
      return "Multiscript";
    case Mix::Cyrillic:
      return "Cyrillic";
    default:
      return "Cjk";
  }
}

// Words of running text in one script each, spaces and punctuation included.
const std::u16string kRussian[] = {
    u"\u0422\u0435\u043A\u0441\u0442 ",
    u"\u0438 ",
    u"\u0434\u0430\u043D\u043D\u044B\u0435 ",
    u"\u043F\u0440\u0435\u043E\u0431\u0440\u0430\u0437\u0443\u044E\u0442\u0441\u044F, ",
    u"\u0431\u044B\u0441\u0442\u0440\u043E. ",
    u"\u043A\u043E\u0434\u0438\u0440\u043E\u0432\u043A\u0430 "};
const std::u16string kGreek[] = {u"\u03BA\u03B5\u03AF\u03BC\u03B5\u03BD\u03BF ",
                                 u"\u03BA\u03B1\u03B9 ",
                                 u"\u03B4\u03B5\u03B4\u03BF\u03BC\u03AD\u03BD\u03B1. "};
const std::u16string kChinese[] = {u"\u6587\u672C",       u"\u548C",
                                   u"\u6570\u636E",       u"\u8F6C\u6362\u5F97\u5F88\u5FEB\u3002",
                                   u"\u7F16\u7801\uFF0C", u"\u65E5\u672C\u8A9E"};

// UTF-16 text of `bytes` bytes.
const std::u16string& TextOf(Mix mix, std::size_t bytes) {
  static std::map<std::pair<Mix, std::size_t>, std::unique_ptr<std::u16string>> cache;
  auto& slot = cache[{mix, bytes}];
  if (!slot) {
    std::mt19937 rng(static_cast<unsigned>(bytes));
    const std::u16string words[] = {u"the ",  u"quick ", u"brown ", u"fox ", u"jumps ",
                                    u"over ", u"lazy ",  u"dog. ",  u"\r\n"};
    const std::u16string other[] = {u"\u043F\u0440\u0438\u0432\u0435\u0442 ", u"\u00E9t\u00E9 ",
                                    u"\u65E5\u672C\u8A9E ", u"\U0001F600 "};
    auto text = std::make_unique<std::u16string>();
    const std::size_t units = bytes / 2;
    while (text->size() < units) {
      if (mix == Mix::MostlyAscii) {
        *text += words[rng() % 9];
        if (rng() % 40 == 0) *text += u"\u00E9";  // about 1 unit in 200
      } else if (mix == Mix::Multiscript) {
        switch (rng() % 4) {
          case 0:
            *text += kRussian[rng() % 6];
            break;
          case 1:
            *text += kGreek[rng() % 3];
            break;
          case 2:
            *text += kChinese[rng() % 6];
            break;
          default:
            *text += words[rng() % 9];
        }
      } else if (mix == Mix::Cyrillic) {
        *text += kRussian[rng() % 6];
      } else if (mix == Mix::Cjk) {
        *text += kChinese[rng() % 6];
      } else {
        *text += (rng() % 2 == 0) ? words[rng() % 9] : other[rng() % 4];
      }
    }
    text->resize(units);
    if ((text->back() & 0xFC00) == 0xD800) text->back() = u'x';
    slot = std::move(text);
  }
  return *slot;
}

void OurToUtf8(benchmark::State& state, const char* kernel, Mix mix, std::size_t size) {
  if (!utf::Kernels().Force(kernel)) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  const std::u16string& text = TextOf(mix, size);
  const int units = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  for (auto _ : state) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), needed, nullptr, nullptr);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  utf::Kernels().Force("");
}

void OurUtf8Size(benchmark::State& state, const char* kernel, Mix mix, std::size_t size) {
  if (!utf::Kernels().Force(kernel)) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  const std::u16string& text = TextOf(mix, size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  utf::Kernels().Force("");
}

void IcuToUtf8(benchmark::State& state, Mix mix, std::size_t size) {
  const std::u16string& text = TextOf(mix, size);
  const auto units = static_cast<int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8(nullptr, 0, &needed, text.data(), units, &status);
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(out.data(), needed, &length, text.data(), units, &status);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void IcuUtf8Size(benchmark::State& state, Mix mix, std::size_t size) {
  const std::u16string& text = TextOf(mix, size);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
    benchmark::DoNotOptimize(needed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

// The narrow direction the Text box takes for ANSI text: UTF-8 -> UTF-16.
const std::string& Utf8Of(Mix mix, std::size_t bytes) {
  static std::map<std::pair<Mix, std::size_t>, std::unique_ptr<std::string>> cache;
  auto& slot = cache[{mix, bytes}];
  if (!slot) {
    const std::u16string& text = TextOf(mix, bytes);
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
    slot = std::make_unique<std::string>(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(slot->data(), needed, &needed, text.data(), static_cast<int32_t>(text.size()),
                &status);
  }
  return *slot;
}

void OurFromUtf8(benchmark::State& state, Mix mix, std::size_t size) {
  const std::string& text = Utf8Of(mix, size);
  const int bytes = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, out.data(), needed));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void IcuFromUtf8(benchmark::State& state, Mix mix, std::size_t size) {
  const std::string& text = Utf8Of(mix, size);
  const auto bytes = static_cast<int32_t>(text.size());
  std::u16string out(text.size() + 1, u'\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), bytes,
                  &status);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// ---- dump ----

const std::vector<std::uint8_t>& RandomBytes(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<std::vector<std::uint8_t>>> cache;
  auto& slot = cache[size];
  if (!slot) {
    slot = std::make_unique<std::vector<std::uint8_t>>(size);
    std::mt19937_64 rng(size);
    for (auto& b : *slot) b = static_cast<std::uint8_t>(rng() >> 56);
  }
  return *slot;
}

void OurDump(benchmark::State& state, const char* kernel, std::size_t size) {
  if (!dump::Kernels().Force(kernel)) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  const auto& bytes = RandomBytes(size);
  for (auto _ : state) {
    std::u16string text = RenderBinaryDump(bytes.data(), static_cast<std::int32_t>(size));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

// The layout built the obvious way: a formatted cell per byte appended to a growing string.
void SnprintfDump(benchmark::State& state, std::size_t size) {
  const auto& bytes = RandomBytes(size);
  for (auto _ : state) {
    std::u16string text = u"Binary data:\r\n";
    for (std::size_t start = 0; start < size; start += 16) {
      const std::size_t count = std::min<std::size_t>(16, size - start);
      for (std::size_t j = 0; j < count; ++j) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02x ", bytes[start + j]);
        text.append(cell, cell + 3);
      }
      text.append(3 * (16 - count), u' ');
      for (std::size_t j = 0; j < count; ++j) {
        const std::uint8_t b = bytes[start + j];
        text += (b == 0 || b == 9 || b == 10 || b == 13)
                    ? u'.'
                    : static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(b)));
      }
      text += u"\r\n";
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

// ---- text test ----

enum class Content { Utf16Text, EightBitText, RandomBinary };

const char* ContentName(Content content) {
  switch (content) {
    case Content::Utf16Text:
      return "Utf16Text";
    case Content::EightBitText:
      return "EightBitText";
    default:
      return "RandomBinary";
  }
}

const std::string& ContentOf(Content content, std::size_t size) {
  static std::map<std::pair<Content, std::size_t>, std::unique_ptr<std::string>> cache;
  auto& slot = cache[{content, size}];
  if (!slot) {
    if (content == Content::Utf16Text) {
      const std::u16string& text = TextOf(Mix::MostlyAscii, size);
      slot = std::make_unique<std::string>(reinterpret_cast<const char*>(text.data()), size);
    } else if (content == Content::EightBitText) {
      // Text in the locale's code set, UTF-8 here, mostly ASCII as most such text is, cut at a
      // whole character.
      const std::string& text = Utf8Of(Mix::MostlyAscii, size);
      std::size_t cut = std::min(size, text.size());
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      slot = std::make_unique<std::string>(text.substr(0, cut / 2 * 2));
    } else {
      const auto& bytes = RandomBytes(size);
      slot = std::make_unique<std::string>(bytes.begin(), bytes.end());
    }
  }
  return *slot;
}

void OurTextTest(benchmark::State& state, const char* kernel, Content content, std::size_t size) {
  if (!textcount::Kernels().Force(kernel)) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  const std::string& bytes = ContentOf(content, size);
  INT result = 0;
  for (auto _ : state) {
    result = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_NULL_BYTES;
    benchmark::DoNotOptimize(IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), &result));
  }
  state.counters["result"] = result;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

// ICU's charset detector on the same bytes: its best match.
void IcuDetector(benchmark::State& state, Content content, std::size_t size) {
  const std::string& bytes = ContentOf(content, size);
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    ucsdet_setText(detector, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    benchmark::DoNotOptimize(ucsdet_detect(detector, &status));
  }
  ucsdet_close(detector);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

// memchr over n bytes that do not hold the byte sought, so that every byte is read: one pass
// at memory speed, the scale for the text test. (Random binary holds every byte value, so the
// pass runs over a same-sized zero-free buffer.)
void MemchrPeer(benchmark::State& state, Content content, std::size_t size) {
  const std::string& bytes = ContentOf(content, size);
  bool seen[256] = {};
  for (unsigned char c : bytes) seen[c] = true;
  int absent = 0;
  while (absent < 256 && seen[absent]) ++absent;
  const std::size_t n = bytes.size();
  const std::string zeroFree(absent < 256 ? 0 : n, 'a');
  const char* scanned = absent < 256 ? bytes.data() : zeroFree.data();
  if (absent == 256) absent = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(scanned, absent, n));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// ---- ours ÷ simdutf, by turns ----

#if VELLUM_PEER_SIMDUTF
using bench::ByTurns;
using bench::kPlacements;
using bench::Placement;

// `bytes` bytes starting `offset` bytes past a 64-byte boundary.
class Placed {
 public:
  Placed(std::size_t bytes, std::size_t offset)
      : m_raw(static_cast<char*>(::operator new (bytes + offset, std::align_val_t{64}))),
        m_data(m_raw + offset) {}
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;
  ~Placed() { ::operator delete (m_raw, std::align_val_t{64}); }
  template <class T>
  T* as() const {
    return reinterpret_cast<T*>(m_data);
  }

 private:
  char* m_raw;
  char* m_data;
};

// simdutf's kernel for the instruction set of our kernel `kernel`, or null.
const simdutf::implementation* SimdutfFor(const char* kernel) {
  const char* name = std::strcmp(kernel, "avx2") == 0 ? "haswell" : "icelake";
  const simdutf::implementation* impl = simdutf::get_available_implementations()[name];
  return impl != nullptr && impl->supported_by_runtime_system() ? impl : nullptr;
}

void ToUtf8Vs(benchmark::State& state, const char* kernel, Mix mix, std::size_t size,
              Placement at) {
  const simdutf::implementation* peer = SimdutfFor(kernel);
  if (!utf::Kernels().Force(kernel) || peer == nullptr) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  const std::u16string& original = TextOf(mix, size);
  const Placed in(2 * original.size(), 2 * at.in);
  char16_t* const text = in.as<char16_t>();
  std::memcpy(text, original.data(), 2 * original.size());
  const int units = static_cast<int>(original.size());
  const std::string& expected = Utf8Of(mix, size);
  const int needed = static_cast<int>(expected.size());
  const Placed oursOut(expected.size() + 64, at.out), theirsOut(expected.size() + 64, at.out);
  char* const ours = oursOut.as<char>();
  char* const theirs = theirsOut.as<char>();
  const int a = WideCharToMultiByte(CP_UTF8, 0, text, units, ours, needed, nullptr, nullptr);
  const std::size_t b = peer->convert_utf16le_to_utf8(text, original.size(), theirs);
  if (a != needed || b != expected.size() || std::memcmp(ours, expected.data(), b) != 0 ||
      std::memcmp(theirs, expected.data(), b) != 0) {
    state.SkipWithError("the outputs differ");
    return;
  }
  ByTurns(
      state, size,
      [&] { return WideCharToMultiByte(CP_UTF8, 0, text, units, ours, needed, nullptr, nullptr); },
      [&] { return peer->convert_utf16le_to_utf8(text, original.size(), theirs); });
  utf::Kernels().Force("");
}

void FromUtf8Vs(benchmark::State& state, const char* kernel, Mix mix, std::size_t size,
                Placement at) {
  const simdutf::implementation* peer = SimdutfFor(kernel);
  if (!utf::Kernels().Force(kernel) || peer == nullptr) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  const std::string& original = Utf8Of(mix, size);
  const Placed in(original.size(), at.in);
  char* const text = in.as<char>();
  std::memcpy(text, original.data(), original.size());
  const int bytes = static_cast<int>(original.size());
  const std::u16string& expected = TextOf(mix, size);
  const int needed = static_cast<int>(expected.size());
  const Placed oursOut(2 * expected.size() + 128, at.out);
  const Placed theirsOut(2 * expected.size() + 128, at.out);
  char16_t* const ours = oursOut.as<char16_t>();
  char16_t* const theirs = theirsOut.as<char16_t>();
  const int a = MultiByteToWideChar(CP_UTF8, 0, text, bytes, ours, needed);
  const std::size_t b = peer->convert_utf8_to_utf16le(text, original.size(), theirs);
  if (a != needed || b != expected.size() || std::memcmp(ours, expected.data(), 2 * b) != 0 ||
      std::memcmp(theirs, expected.data(), 2 * b) != 0) {
    state.SkipWithError("the outputs differ");
    return;
  }
  ByTurns(
      state, original.size(),
      [&] { return MultiByteToWideChar(CP_UTF8, 0, text, bytes, ours, needed); },
      [&] { return peer->convert_utf8_to_utf16le(text, original.size(), theirs); });
  utf::Kernels().Force("");
}
#endif

void Register() {
  for (std::size_t size : kSizes) {
    const std::string s = SizeName(size);
    for (Mix mix : {Mix::MostlyAscii, Mix::Mixed, Mix::Multiscript, Mix::Cyrillic, Mix::Cjk}) {
      const std::string m = MixName(mix);
      for (const char* kernel : {"scalar", "avx2", "avx512"}) {
        benchmark::RegisterBenchmark(("ToUtf8/" + m + "/ours_" + kernel + "/" + s).c_str(),
                                     OurToUtf8, kernel, mix, size);
      }
      benchmark::RegisterBenchmark(("ToUtf8/" + m + "/icu/" + s).c_str(), IcuToUtf8, mix, size);
      for (const char* kernel : {"avx2", "avx512"}) {
        benchmark::RegisterBenchmark(("Utf8Size/" + m + "/ours_" + kernel + "/" + s).c_str(),
                                     OurUtf8Size, kernel, mix, size);
      }
      benchmark::RegisterBenchmark(("Utf8Size/" + m + "/icu/" + s).c_str(), IcuUtf8Size, mix, size);
      benchmark::RegisterBenchmark(("FromUtf8/" + m + "/ours/" + s).c_str(), OurFromUtf8, mix,
                                   size);
      benchmark::RegisterBenchmark(("FromUtf8/" + m + "/icu/" + s).c_str(), IcuFromUtf8, mix, size);
#if VELLUM_PEER_SIMDUTF
      for (const char* kernel : {"avx2", "avx512"}) {
        if (!utf::Kernels().Force(kernel)) continue;
        const std::string k = std::string("/ours_") + kernel + "_vs_simdutf/";
        for (const Placement& at : kPlacements) {
          const std::string tail = s + "/" + at.name;
          benchmark::RegisterBenchmark(("vs/ToUtf8/" + m + k + tail).c_str(), ToUtf8Vs, kernel, mix,
                                       size, at);
          benchmark::RegisterBenchmark(("vs/FromUtf8/" + m + k + tail).c_str(), FromUtf8Vs, kernel,
                                       mix, size, at);
        }
      }
      utf::Kernels().Force("");
#endif
    }
  }
  for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{16} << 20}) {
    const std::string s = SizeName(size);
    for (const kernels::Variant* v : dump::Kernels().Supported()) {
      benchmark::RegisterBenchmark(("Dump/ours_" + std::string(v->name) + "/" + s).c_str(), OurDump,
                                   v->name, size);
    }
    benchmark::RegisterBenchmark(("Dump/snprintf/" + s).c_str(), SnprintfDump, size);
  }
  for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{64} << 20,
                           std::size_t{100} << 20}) {
    const std::string s = SizeName(size);
    for (Content content : {Content::Utf16Text, Content::EightBitText, Content::RandomBinary}) {
      const std::string c = ContentName(content);
      for (const kernels::Variant* v : textcount::Kernels().Supported()) {
        benchmark::RegisterBenchmark(
            ("TextTest/" + c + "/ours_" + std::string(v->name) + "/" + s).c_str(), OurTextTest,
            v->name, content, size);
      }
      benchmark::RegisterBenchmark(("TextTest/" + c + "/memchr/" + s).c_str(), MemchrPeer, content,
                                   size);
      if (size <= (std::size_t{1} << 20)) {
        benchmark::RegisterBenchmark(("TextTest/" + c + "/icu_ucsdet/" + s).c_str(), IcuDetector,
                                     content, size);
      }
    }
  }
}

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) {
  using namespace vellum;
  // The text test reads 8-bit text in the locale's code set: the common case, UTF-8.
  std::setlocale(LC_ALL, "C.UTF-8");
#if VELLUM_PEER_SIMDUTF
  benchmark::AddCustomContext(
      "simdutf", "built in, kernel " + std::string(simdutf::get_active_implementation()->name()));
#else
  benchmark::AddCustomContext("simdutf", "not in this build: its rows are left out");
  std::fprintf(stderr, "text_bench: simdutf is not in this build; its rows are left out\n");
#endif
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
