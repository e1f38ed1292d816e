// Base64 throughput: each of our kernels against OpenSSL's codec, a plain scalar table loop and
// memcpy, all in one run, at input sizes of 1 KiB, 1 MiB and 64 MiB: the encoders read that many
// random bytes, the decoders that many characters of Base64 text, either one unbroken line
// ("clean") or wrapped with CR LF after every 76 characters as MIME does ("wrapped", within 0.1%
// of the size). Bytes per second count input bytes, so every row of one size compares directly
// with memcpy of the same size.
//
//   base64_bench --benchmark_min_time=0.2 --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/kernels/kernels.h"

namespace {

struct Data {
  std::vector<std::uint8_t> bytes;  // `size` random bytes
  std::string encoded;              // their Base64
  std::string clean;                // `size` characters: the Base64 of the first 3/4 of the bytes
  std::string wrapped;              // the Base64 of a prefix of the bytes, with CR LF every 76
  std::size_t wrappedBytes = 0;     // the length of that prefix
  std::vector<char> encodeOut;
  std::vector<std::uint8_t> decodeOut;
};

std::string Encode(const std::uint8_t* bytes, std::size_t n) {
  std::int32_t length = Base64RequiredLength(static_cast<std::int32_t>(n));
  std::string text(static_cast<std::size_t>(length), '\0');
  Base64EncodeBytes(bytes, static_cast<std::int32_t>(n), text.data(), &length);
  return text;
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
    d.clean = Encode(d.bytes.data(), size / 4 * 3);
    const std::size_t lineChars = size * 76 / 78 / 4 * 4;
    d.wrappedBytes = lineChars / 4 * 3;
    const std::string line = Encode(d.bytes.data(), d.wrappedBytes);
    for (std::size_t i = 0; i < line.size(); i += 76) {
      d.wrapped.append(line, i, 76);
      d.wrapped += "\r\n";
    }
    d.encodeOut.resize(d.encoded.size() + 64);
    d.decodeOut.resize(size + 64);
  }
  return *slot;
}

std::string SizeName(std::size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + "MiB"
                            : std::to_string(size >> 10) + "KiB";
}

// The decoded bytes expected of a text of Data.
std::size_t ExpectedBytes(const Data& d, bool wrapped) {
  return wrapped ? d.wrappedBytes : d.clean.size() / 4 * 3;
}

// --- our codec ---------------------------------------------------------------------------------

void OurEncode(benchmark::State& state, Base64Kernel kernel, std::size_t size) {
  Data& d = DataOf(size);
  ForceBase64Kernel(kernel);
  char* out = d.encodeOut.data();
  for (auto _ : state) {
    std::int32_t length = static_cast<std::int32_t>(d.encodeOut.size());
    benchmark::DoNotOptimize(
        Base64EncodeBytes(d.bytes.data(), static_cast<std::int32_t>(size), out, &length));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out, d.encoded.data(), d.encoded.size()) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OurDecode(benchmark::State& state, Base64Kernel kernel, std::size_t size, bool wrapped) {
  Data& d = DataOf(size);
  const std::string& text = wrapped ? d.wrapped : d.clean;
  ForceBase64Kernel(kernel);
  std::uint8_t* out = d.decodeOut.data();
  Base64DecodeResult r{};
  for (auto _ : state) {
    r = Base64DecodeText(text.data(), static_cast<std::int32_t>(text.size()), out,
                         static_cast<std::int32_t>(text.size()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  const std::size_t expected = ExpectedBytes(d, wrapped);
  if (!r.success || r.count != static_cast<std::int32_t>(expected) ||
      std::memcmp(out, d.bytes.data(), expected) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// --- OpenSSL -----------------------------------------------------------------------------------

void OpenSslEncodeBlock(benchmark::State& state, std::size_t size) {
  const Data& d = DataOf(size);
  std::vector<unsigned char> out(d.encoded.size() + 1);  // EVP_EncodeBlock adds a terminator
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), d.bytes.data(), static_cast<int>(size)));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.encoded.data(), d.encoded.size()) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Clean text only: EVP_DecodeBlock takes no line breaks.
void OpenSslDecodeBlock(benchmark::State& state, std::size_t size) {
  const Data& d = DataOf(size);
  std::vector<unsigned char> out(d.clean.size());
  const auto* in = reinterpret_cast<const unsigned char*>(d.clean.data());
  int n = 0;
  for (auto _ : state) {
    n = EVP_DecodeBlock(out.data(), in, static_cast<int>(d.clean.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  const std::size_t expected = ExpectedBytes(d, false);
  if (n != static_cast<int>(expected) || std::memcmp(out.data(), d.bytes.data(), expected) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.clean.size()));
}

// The streaming decoder, over the whole wrapped text in one update.
void OpenSslDecodeUpdate(benchmark::State& state, std::size_t size) {
  const Data& d = DataOf(size);
  std::vector<unsigned char> out(d.wrapped.size());
  const auto* in = reinterpret_cast<const unsigned char*>(d.wrapped.data());
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  int total = 0;
  for (auto _ : state) {
    EVP_DecodeInit(ctx);
    int n = 0, tail = 0;
    EVP_DecodeUpdate(ctx, out.data(), &n, in, static_cast<int>(d.wrapped.size()));
    EVP_DecodeFinal(ctx, out.data() + n, &tail);
    total = n + tail;
    benchmark::ClobberMemory();
  }
  EVP_ENCODE_CTX_free(ctx);
  const std::size_t expected = ExpectedBytes(d, true);
  if (total != static_cast<int>(expected) || std::memcmp(out.data(), d.bytes.data(), expected) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.wrapped.size()));
}

// --- a plain scalar table loop, as found in many programs --------------------------------------

constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

std::size_t LoopDecode(const char* in, std::size_t n, std::uint8_t* out) {
  static const LoopDecodeTable table;
  std::uint32_t acc = 0;
  int bits = 0;
  std::uint8_t* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = table.v[static_cast<unsigned char>(in[i])];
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

void TableLoopEncode(benchmark::State& state, std::size_t size) {
  const Data& d = DataOf(size);
  std::vector<char> out(d.encoded.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoopEncode(d.bytes.data(), size, out.data()));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.encoded.data(), d.encoded.size()) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void TableLoopDecode(benchmark::State& state, std::size_t size, bool wrapped) {
  const Data& d = DataOf(size);
  const std::string& text = wrapped ? d.wrapped : d.clean;
  std::vector<std::uint8_t> out(text.size());
  std::size_t n = 0;
  for (auto _ : state) {
    n = LoopDecode(text.data(), text.size(), out.data());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  const std::size_t expected = ExpectedBytes(d, wrapped);
  if (n != expected || std::memcmp(out.data(), d.bytes.data(), expected) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Memcpy(benchmark::State& state, std::size_t size) {
  std::vector<char> src(size, 'x'), dst(size);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), size);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Base64Kernel> kernels = SupportedBase64Kernels();
  auto name = [](const char* op, const std::string& who, std::size_t size) {
    return std::string(op) + "/" + who + "/" + SizeName(size);
  };
  for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{64} << 20}) {
    benchmark::RegisterBenchmark(("memcpy/" + SizeName(size)).c_str(), Memcpy, size);
    for (Base64Kernel k : kernels)
      benchmark::RegisterBenchmark(name("encode", Base64KernelName(k), size).c_str(), OurEncode, k,
                                   size);
    benchmark::RegisterBenchmark(name("encode", "openssl_EVP_EncodeBlock", size).c_str(),
                                 OpenSslEncodeBlock, size);
    benchmark::RegisterBenchmark(name("encode", "table_loop", size).c_str(), TableLoopEncode, size);
    for (Base64Kernel k : kernels)
      benchmark::RegisterBenchmark(name("decode_clean", Base64KernelName(k), size).c_str(),
                                   OurDecode, k, size, false);
    benchmark::RegisterBenchmark(name("decode_clean", "openssl_EVP_DecodeBlock", size).c_str(),
                                 OpenSslDecodeBlock, size);
    benchmark::RegisterBenchmark(name("decode_clean", "table_loop", size).c_str(), TableLoopDecode,
                                 size, false);
    for (Base64Kernel k : kernels)
      benchmark::RegisterBenchmark(name("decode_wrapped", Base64KernelName(k), size).c_str(),
                                   OurDecode, k, size, true);
    benchmark::RegisterBenchmark(name("decode_wrapped", "openssl_EVP_DecodeUpdate", size).c_str(),
                                 OpenSslDecodeUpdate, size);
    benchmark::RegisterBenchmark(name("decode_wrapped", "table_loop", size).c_str(),
                                 TableLoopDecode, size, true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
