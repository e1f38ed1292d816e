// Base64 throughput at input sizes of 1 KiB, 1 MiB and 64 MiB: the encoders read that many random
// bytes, the decoders that many characters of Base64 text in one of three shapes, "clean" (one
// unbroken line), "wrapped" (CR LF after every 76 characters, as MIME writes it) or "noisy" (ASCII
// spaces, tabs and line breaks at irregular places, as a text pasted from a mail or a web page
// has them), each within 0.2% of the size. Bytes per second count input bytes, so every row of one
// size compares directly with memcpy of the same size.
//
// Two kinds of rows:
//  - one codec alone: each of our kernels, OpenSSL's codec, a plain scalar table loop, memcpy,
//    and the outside peers simdutf, aklomp/base64 and Turbo-Base64 when the build has them;
//  - "vs" rows, ours ÷ peer: each of our SIMD kernels and a peer run by turns in the same loop, a
//    batch of calls each, on the same input into outputs of the same alignment. A row reports both
//    throughputs and the median over its rounds of the ratio (above 1: ours is faster), all from
//    the thread's processor time. Each runs twice: with input and output at 64-byte boundaries
//    ("aligned"), and with the input one byte past one and the output 16 bytes past one
//    ("misaligned"), where the program's own buffers may well lie. Before timing, both outputs
//    are checked byte for byte against the expected bytes. The peers reject what our decoder
//    skips (aklomp and Turbo-Base64 everything outside the alphabet, simdutf everything but ASCII
//    white space), so a peer is compared only on the shapes it accepts.
//
// The peers come from a build configured with -DVELLUM_BENCH_PEERS=ON and CMAKE_PREFIX_PATH
// pointing at where they are installed (Turbo-Base64 also through VELLUM_BENCH_TURBOB64_DIR);
// without them the benchmark says so and runs the rest. Turbo-Base64 is measured as built with its
// full validity check (B64CHECK): its default build checks only part of the text.
//
//   base64_bench --benchmark_min_time=0.2 --benchmark_filter=vs/
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "byturns.h"
#include "engine/engine.h"
#include "engine/kernels/families.h"

#if VELLUM_PEER_SIMDUTF
#include <simdutf.h>
#endif
#if VELLUM_PEER_AKLOMP
#include <libbase64.h>
#endif
#if VELLUM_PEER_TURBOB64
#include <turbobase64/turbob64.h>
#endif

namespace vellum {
namespace {

using kernels::Variant;

#if VELLUM_PEER_SIMDUTF || VELLUM_PEER_AKLOMP || VELLUM_PEER_TURBOB64
bool IsAvx2(const Variant* v) { return std::string_view(v->name) == "avx2"; }
#endif

// A 64-byte aligned block of memory, every page of it written once before any timing, so that
// neither side of a comparison pays for first-touch page faults or for an alignment the other
// does not have.
class Buffer {
 public:
  explicit Buffer(std::size_t size)
      : m_size(size),
        m_data(static_cast<std::uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64 + 64))) {
    if (m_data == nullptr) throw std::bad_alloc();
    std::memset(m_data, 0, (size + 63) / 64 * 64 + 64);
  }
  ~Buffer() { std::free(m_data); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::uint8_t* bytes() { return m_data; }
  char* chars() { return reinterpret_cast<char*>(m_data); }
  std::size_t size() const { return m_size; }

 private:
  std::size_t m_size;
  std::uint8_t* m_data;
};

enum class Shape { Clean, Wrapped, Noisy };
constexpr Shape kShapes[] = {Shape::Clean, Shape::Wrapped, Shape::Noisy};

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::Clean:
      return "clean";
    case Shape::Wrapped:
      return "wrapped";
    case Shape::Noisy:
      return "noisy";
  }
  return "?";
}

// A Base64 text and the number of leading bytes of Data::bytes it decodes to.
struct Text {
  std::string chars;
  std::size_t decoded = 0;
};

struct Data {
  std::vector<std::uint8_t> bytes;  // `size` random bytes
  std::string encoded;              // their Base64
  Text texts[3];                    // by Shape
};

std::string Encode(const std::uint8_t* bytes, std::size_t n) {
  std::int32_t length = Base64RequiredLength(static_cast<std::int32_t>(n));
  std::string text(static_cast<std::size_t>(length), '\0');
  Base64EncodeBytes(bytes, static_cast<std::int32_t>(n), text.data(), &length);
  return text;
}

// The Base64 of a prefix of `bytes` with white space put in by `breaks`, which appends what
// follows a character at column `column` of the line; `ratio` is the expected number of output
// characters per Base64 character, to size the prefix.
template <class Breaks>
Text Spaced(const std::vector<std::uint8_t>& bytes, std::size_t size, double ratio, Breaks breaks) {
  Text t;
  const std::size_t lineChars = static_cast<std::size_t>(static_cast<double>(size) / ratio) / 4 * 4;
  t.decoded = lineChars / 4 * 3;
  const std::string line = Encode(bytes.data(), t.decoded);
  t.chars.reserve(size + size / 16);
  for (std::size_t i = 0; i < line.size(); ++i) {
    t.chars += line[i];
    breaks(i, t.chars);
  }
  return t;
}

Data& DataOf(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<Data>> cache;
  std::unique_ptr<Data>& slot = cache[size];
  if (!slot) {
    slot = std::make_unique<Data>();
    Data& d = *slot;
    std::mt19937_64 rng(size);
    d.bytes.resize(size);
    for (auto& b : d.bytes) b = static_cast<std::uint8_t>(rng() >> 56);
    d.encoded = Encode(d.bytes.data(), size);
    d.texts[0] = {Encode(d.bytes.data(), size / 4 * 3), size / 4 * 3};
    d.texts[1] = Spaced(d.bytes, size, 78.0 / 76.0, [](std::size_t i, std::string& s) {
      if (i % 76 == 75) s += "\r\n";
    });
    // On average one run of white space per 24 characters: a space, a tab, a line break (LF or
    // CR LF) or two spaces.
    std::mt19937 noise(static_cast<unsigned>(size));
    d.texts[2] = Spaced(d.bytes, size, 1.0 + 1.3 / 24, [&](std::size_t, std::string& s) {
      if (noise() % 24 != 0) return;
      static const char* const kRuns[] = {" ", "\t", "\n", "\r\n", "  "};
      s += kRuns[noise() % 5];
    });
  }
  return *slot;
}

const Text& TextOf(std::size_t size, Shape shape) {
  return DataOf(size).texts[static_cast<int>(shape)];
}

// "/1KiB", "/64MiB": the last part of a row's name.
std::string SizeName(std::size_t size) {
  std::string name(1, '/');
  name +=
      size >= (1u << 20) ? std::to_string(size >> 20) + "MiB" : std::to_string(size >> 10) + "KiB";
  return name;
}

// --- the codecs, each as "encode n bytes" or "decode a text", giving the bytes written ----------

std::size_t OurEncode(const std::uint8_t* in, std::size_t n, char* out) {
  std::int32_t length = Base64RequiredLength(static_cast<std::int32_t>(n));
  Base64EncodeBytes(in, static_cast<std::int32_t>(n), out, &length);
  return static_cast<std::size_t>(length);
}

// The capacity is the text's length, as the From Base64 command gives it. A failure shows as a
// count that cannot match.
std::size_t OurDecode(const char* text, std::size_t n, std::uint8_t* out) {
  const Base64DecodeResult r =
      Base64DecodeText(text, static_cast<std::int32_t>(n), out, static_cast<std::int32_t>(n));
  return r.success ? static_cast<std::size_t>(r.count) : SIZE_MAX;
}

std::size_t OpenSslEncode(const std::uint8_t* in, std::size_t n, char* out) {
  // EVP_EncodeBlock adds a terminator: the buffers have room for it.
  return static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), in, static_cast<int>(n)));
}

// Clean text only: EVP_DecodeBlock takes no line breaks, and counts the bytes of a whole last
// group of four, which the clean texts end with.
std::size_t OpenSslDecodeBlock(const char* text, std::size_t length, std::uint8_t* out) {
  const int n =
      EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text), static_cast<int>(length));
  return n < 0 ? SIZE_MAX : static_cast<std::size_t>(n);
}

// The streaming decoder, over the whole text in one update; it takes line breaks but not spaces.
std::size_t OpenSslDecodeUpdate(const char* text, std::size_t length, std::uint8_t* out) {
  static EVP_ENCODE_CTX* const ctx = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(ctx);
  int n = 0, tail = 0;
  if (EVP_DecodeUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(text),
                       static_cast<int>(length)) < 0 ||
      EVP_DecodeFinal(ctx, out + n, &tail) < 0)
    return SIZE_MAX;
  return static_cast<std::size_t>(n + tail);
}

constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A plain scalar table loop, as found in many programs.
std::size_t LoopEncode(const std::uint8_t* in, std::size_t n, char* out) {
  char* o = out;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    *o++ = kTable[in[i] >> 2];
    *o++ = kTable[(in[i] & 3) << 4 | in[i + 1] >> 4];
    *o++ = kTable[(in[i + 1] & 15) << 2 | in[i + 2] >> 6];
    *o++ = kTable[in[i + 2] & 63];
  }
  if (n - i == 1) {
    *o++ = kTable[in[i] >> 2];
    *o++ = kTable[(in[i] & 3) << 4];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    *o++ = kTable[in[i] >> 2];
    *o++ = kTable[(in[i] & 3) << 4 | in[i + 1] >> 4];
    *o++ = kTable[(in[i + 1] & 15) << 2];
    *o++ = '=';
  }
  return static_cast<std::size_t>(o - out);
}

struct LoopDecodeTable {
  std::int8_t v[256];
  LoopDecodeTable() {
    std::memset(v, -1, sizeof v);
    for (int i = 0; i < 64; ++i)
      v[static_cast<unsigned char>(kTable[i])] = static_cast<std::int8_t>(i);
  }
};

std::size_t LoopDecode(const char* text, std::size_t n, std::uint8_t* out) {
  static const LoopDecodeTable table;
  std::uint32_t acc = 0;
  int bits = 0;
  std::uint8_t* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = table.v[static_cast<unsigned char>(text[i])];
    if (v < 0) continue;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  return static_cast<std::size_t>(o - out);
}

// The peers run the kernel a row asks for: their best one for their own rows, and in a "vs" row
// the one for the same instruction set as ours (simdutf's haswell or icelake kernel, aklomp's
// AVX2 or AVX-512 codec, whose decoder is its AVX2 loop).
#if VELLUM_PEER_SIMDUTF
const simdutf::implementation* g_simdutf = nullptr;

std::size_t SimdutfEncode(const std::uint8_t* in, std::size_t n, char* out) {
  return g_simdutf->binary_to_base64(reinterpret_cast<const char*>(in), n, out);
}

std::size_t SimdutfDecode(const char* text, std::size_t n, std::uint8_t* out) {
  const simdutf::result r = g_simdutf->base64_to_binary(text, n, reinterpret_cast<char*>(out));
  return r.error == simdutf::error_code::SUCCESS ? r.count : SIZE_MAX;
}

// The kernel for the instruction set of our variant `isa` (null: the one simdutf chooses itself);
// its name, or null when this machine cannot run it.
const char* SimdutfUse(const Variant* isa) {
  if (isa == nullptr) {
    g_simdutf = simdutf::get_active_implementation();
  } else {
    const char* name = IsAvx2(isa) ? "haswell" : "icelake";
    g_simdutf = simdutf::get_available_implementations()[name];
    if (g_simdutf == nullptr || !g_simdutf->supported_by_runtime_system()) return nullptr;
  }
  static std::string name;
  name = "simdutf-" + std::string(g_simdutf->name());
  return name.c_str();
}
#endif

#if VELLUM_PEER_AKLOMP
int g_aklompFlags = 0;

std::size_t AklompEncode(const std::uint8_t* in, std::size_t n, char* out) {
  std::size_t length = 0;
  base64_encode(reinterpret_cast<const char*>(in), n, out, &length, g_aklompFlags);
  return length;
}

std::size_t AklompDecode(const char* text, std::size_t n, std::uint8_t* out) {
  std::size_t length = 0;
  return base64_decode(text, n, reinterpret_cast<char*>(out), &length, g_aklompFlags) == 1
             ? length
             : SIZE_MAX;
}

// aklomp forces a codec even where the processor lacks it: only ours being supported here says
// that the processor has it.
const char* AklompUse(const Variant* isa) {
  if (isa == nullptr) {
    g_aklompFlags = 0;
    return "aklomp";
  }
  const bool avx2 = IsAvx2(isa);
  g_aklompFlags = avx2 ? BASE64_FORCE_AVX2 : BASE64_FORCE_AVX512;
  return avx2 ? "aklomp-avx2" : "aklomp-avx512";
}
#endif

#if VELLUM_PEER_TURBOB64
TB64FUNC g_turboEncode = nullptr;
TB64FUNC g_turboDecode = nullptr;

std::size_t TurboEncode(const std::uint8_t* in, std::size_t n, char* out) {
  return g_turboEncode(in, n, reinterpret_cast<unsigned char*>(out));
}

// 0 is its answer for a text it rejects.
std::size_t TurboDecode(const char* text, std::size_t n, std::uint8_t* out) {
  const std::size_t length = g_turboDecode(reinterpret_cast<const unsigned char*>(text), n, out);
  return length == 0 && n != 0 ? SIZE_MAX : length;
}

// Its AVX2 or AVX-512 (VBMI) loops, called directly: like aklomp it would run them where the
// processor lacks them, and only ours being supported says that it has them.
const char* TurboUse(const Variant* isa) {
  tb64ini(0, 0);
  if (isa == nullptr) {
    g_turboEncode = tb64enc;
    g_turboDecode = tb64dec;
    return "turbob64";
  }
  const bool avx2 = IsAvx2(isa);
  g_turboEncode = avx2 ? tb64v256enc : tb64v512enc;
  g_turboDecode = avx2 ? tb64v256dec : tb64v512dec;
  return avx2 ? "turbob64-avx2" : "turbob64-avx512";
}
#endif

using EncodeFn = std::size_t (*)(const std::uint8_t*, std::size_t, char*);
using DecodeFn = std::size_t (*)(const char*, std::size_t, std::uint8_t*);

struct Peer {
  const char* name;
  EncodeFn encode;
  DecodeFn decode;
  bool shapes[3];  // the decode shapes it accepts
  const char* (*use)(const Variant* isa);
};

const std::vector<Peer>& Peers() {
  static const std::vector<Peer> peers = {
#if VELLUM_PEER_SIMDUTF
    {"simdutf", SimdutfEncode, SimdutfDecode, {true, true, true}, SimdutfUse},
#endif
#if VELLUM_PEER_AKLOMP
    {"aklomp", AklompEncode, AklompDecode, {true, false, false}, AklompUse},
#endif
#if VELLUM_PEER_TURBOB64
    {"turbob64", TurboEncode, TurboDecode, {true, false, false}, TurboUse},
#endif
  };
  return peers;
}

// --- single rows -------------------------------------------------------------------------------

// Our rows force `kernel`; a peer's row lets it choose its own.
void Choose(const Variant* kernel, const Peer* peer) {
  if (peer != nullptr)
    peer->use(nullptr);
  else if (kernel != nullptr)
    base64::Kernels().Force(kernel->name);
}

void EncodeRow(benchmark::State& state, EncodeFn encode, std::size_t size, const Variant* kernel,
               const Peer* peer) {
  Choose(kernel, peer);
  const Data& d = DataOf(size);
  Buffer out(d.encoded.size() + 1);
  std::size_t n = 0;
  for (auto _ : state) {
    n = encode(d.bytes.data(), size, out.chars());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (n != d.encoded.size() || std::memcmp(out.chars(), d.encoded.data(), n) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void DecodeRow(benchmark::State& state, DecodeFn decode, std::size_t size, Shape shape,
               const Variant* kernel, const Peer* peer) {
  Choose(kernel, peer);
  const Data& d = DataOf(size);
  const Text& text = TextOf(size, shape);
  Buffer out(text.chars.size());
  std::size_t n = 0;
  for (auto _ : state) {
    n = decode(text.chars.data(), text.chars.size(), out.bytes());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (n != text.decoded || std::memcmp(out.bytes(), d.bytes.data(), n) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.chars.size()));
}

void Memcpy(benchmark::State& state, std::size_t size) {
  Buffer src(size), dst(size);
  for (auto _ : state) {
    std::memcpy(dst.bytes(), src.bytes(), size);
    benchmark::DoNotOptimize(dst.bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// --- ours ÷ peer, by turns ---------------------------------------------------------------------

using bench::ByTurns;
using bench::kPlacements;
using bench::Placement;

// A copy of `bytes` at `offset` from a 64-byte boundary.
class Placed {
 public:
  Placed(const void* bytes, std::size_t size, std::size_t offset)
      : m_buffer(size + offset), m_data(m_buffer.bytes() + offset) {
    std::memcpy(m_data, bytes, size);
  }
  const std::uint8_t* bytes() const { return m_data; }
  const char* chars() const { return reinterpret_cast<const char*>(m_data); }

 private:
  Buffer m_buffer;
  std::uint8_t* m_data;
};

void EncodeVs(benchmark::State& state, const Variant* kernel, const Peer* p, std::size_t size,
              Placement at) {
  base64::Kernels().Force(kernel->name);
  p->use(kernel);
  const EncodeFn peer = p->encode;
  const Data& d = DataOf(size);
  const Placed in(d.bytes.data(), size, at.in);
  Buffer oursBuffer(d.encoded.size() + 1 + at.out), peerBuffer(d.encoded.size() + 1 + at.out);
  char* const oursOut = oursBuffer.chars() + at.out;
  char* const peerOut = peerBuffer.chars() + at.out;
  const std::size_t a = OurEncode(in.bytes(), size, oursOut);
  const std::size_t b = peer(in.bytes(), size, peerOut);
  if (a != d.encoded.size() || b != a || std::memcmp(oursOut, d.encoded.data(), a) != 0 ||
      std::memcmp(peerOut, oursOut, a) != 0) {
    state.SkipWithError("the outputs differ");
    return;
  }
  ByTurns(
      state, size, [&] { return OurEncode(in.bytes(), size, oursOut); },
      [&] { return peer(in.bytes(), size, peerOut); });
}

void DecodeVs(benchmark::State& state, const Variant* kernel, const Peer* p, std::size_t size,
              Shape shape, Placement at) {
  base64::Kernels().Force(kernel->name);
  p->use(kernel);
  const DecodeFn peer = p->decode;
  const Data& d = DataOf(size);
  const Text& text = TextOf(size, shape);
  const std::size_t n = text.chars.size();
  const Placed in(text.chars.data(), n, at.in);
  Buffer oursBuffer(n + at.out), peerBuffer(n + at.out);
  std::uint8_t* const oursOut = oursBuffer.bytes() + at.out;
  std::uint8_t* const peerOut = peerBuffer.bytes() + at.out;
  const std::size_t a = OurDecode(in.chars(), n, oursOut);
  const std::size_t b = peer(in.chars(), n, peerOut);
  if (a != text.decoded || b != a || std::memcmp(oursOut, d.bytes.data(), a) != 0 ||
      std::memcmp(peerOut, oursOut, a) != 0) {
    state.SkipWithError("the outputs differ");
    return;
  }
  ByTurns(
      state, n, [&] { return OurDecode(in.chars(), n, oursOut); },
      [&] { return peer(in.chars(), n, peerOut); });
}

constexpr const Peer* kNoPeer = nullptr;
constexpr const Variant* kNoKernel = nullptr;

void Register(const std::string& name, auto fn, auto... args) {
  benchmark::RegisterBenchmark(name.c_str(), fn, args...);
}

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) {
  using namespace vellum;
  const std::vector<const Variant*> kernels = base64::Kernels().Supported();
  const std::vector<const Variant*> simdKernels(kernels.begin() + 1, kernels.end());
#if VELLUM_PEER_SIMDUTF
  benchmark::AddCustomContext(
      "simdutf", "built in, kernel " + std::string(simdutf::get_active_implementation()->name()));
#else
  benchmark::AddCustomContext("simdutf", "not in this build: its rows are left out");
  std::fprintf(stderr, "base64_bench: simdutf is not in this build; its rows are left out\n");
#endif
#if VELLUM_PEER_AKLOMP
  benchmark::AddCustomContext("aklomp/base64", "built in (codec chosen at run time)");
#else
  benchmark::AddCustomContext("aklomp/base64", "not in this build: its rows are left out");
  std::fprintf(stderr, "base64_bench: aklomp/base64 is not in this build; its rows are left out\n");
#endif
#if VELLUM_PEER_TURBOB64
  benchmark::AddCustomContext("Turbo-Base64", "built in (full-check build expected)");
#else
  benchmark::AddCustomContext("Turbo-Base64", "not in this build: its rows are left out");
  std::fprintf(stderr, "base64_bench: Turbo-Base64 is not in this build; its rows are left out\n");
#endif
  if (simdKernels.empty())
    std::fprintf(stderr, "base64_bench: no SIMD kernel runs here; no ours-vs-peer rows\n");

  for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{64} << 20}) {
    const std::string sz = SizeName(size);
    Register("memcpy" + sz, Memcpy, size);
    for (const Variant* k : kernels)
      Register(std::string("encode/") + k->name + sz, EncodeRow, OurEncode, size, k, kNoPeer);
    Register("encode/openssl_EVP_EncodeBlock" + sz, EncodeRow, OpenSslEncode, size, kNoKernel,
             kNoPeer);
    Register("encode/table_loop" + sz, EncodeRow, LoopEncode, size, kNoKernel, kNoPeer);
    for (const Peer& p : Peers())
      Register(std::string("encode/") + p.name + sz, EncodeRow, p.encode, size, kNoKernel, &p);
    for (Shape shape : kShapes) {
      const std::string op = std::string("decode_") + ShapeName(shape) + "/";
      for (const Variant* k : kernels)
        Register(op + k->name + sz, DecodeRow, OurDecode, size, shape, k, kNoPeer);
      if (shape == Shape::Clean)
        Register(op + "openssl_EVP_DecodeBlock" + sz, DecodeRow, OpenSslDecodeBlock, size, shape,
                 kNoKernel, kNoPeer);
      if (shape == Shape::Wrapped)
        Register(op + "openssl_EVP_DecodeUpdate" + sz, DecodeRow, OpenSslDecodeUpdate, size, shape,
                 kNoKernel, kNoPeer);
      Register(op + "table_loop" + sz, DecodeRow, LoopDecode, size, shape, kNoKernel, kNoPeer);
      for (const Peer& p : Peers())
        if (p.shapes[static_cast<int>(shape)])
          Register(op + p.name + sz, DecodeRow, p.decode, size, shape, kNoKernel, &p);
    }
  }
  // The comparisons last, so that a filter on "vs/" runs just them.
  for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{64} << 20}) {
    const std::string sz = SizeName(size);
    for (const Peer& p : Peers()) {
      for (const Variant* k : simdKernels) {
        const char* peerName = p.use(k);
        if (peerName == nullptr) {
          std::fprintf(stderr, "base64_bench: %s has no kernel for %s here\n", p.name, k->name);
          continue;
        }
        for (const Placement& at : kPlacements) {
          const std::string vs =
              std::string("/") + k->name + "_vs_" + peerName + sz + "/" + at.name;
          Register("vs/encode" + vs, EncodeVs, k, &p, size, at);
          for (Shape shape : kShapes)
            if (p.shapes[static_cast<int>(shape)])
              Register(std::string("vs/decode_") + ShapeName(shape) + vs, DecodeVs, k, &p, size,
                       shape, at);
        }
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
