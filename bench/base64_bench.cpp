// Base64 throughput: each of our kernels against OpenSSL's codec, a plain scalar table loop and
// memcpy, at 1 KiB, 1 MiB and 64 MiB of data, all in one run. Bytes per second count the input of
// each operation: the data bytes for encoding and memcpy, the text bytes for decoding.
//
//   base64_bench --benchmark_min_time=0.2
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
  std::vector<std::uint8_t> bytes;  // random data
  std::string text;                 // its Base64, one line
  std::string wrapped;              // the same with CR LF after every 76 characters, as MIME
  std::vector<std::uint8_t> decoded;
  std::vector<char> encoded;
};

Data& DataOf(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<Data>> cache;
  std::unique_ptr<Data>& slot = cache[size];
  if (!slot) {
    slot = std::make_unique<Data>();
    Data& d = *slot;
    std::mt19937_64 rng(size);
    d.bytes.resize(size);
    for (auto& b : d.bytes) b = static_cast<std::uint8_t>(rng() >> 56);
    const std::int32_t n = static_cast<std::int32_t>(size);
    std::int32_t length = Base64RequiredLength(n);
    d.text.resize(static_cast<std::size_t>(length));
    Base64EncodeBytes(d.bytes.data(), n, d.text.data(), &length);
    for (std::size_t i = 0; i < d.text.size(); i += 76) {
      d.wrapped.append(d.text, i, 76);
      d.wrapped += "\r\n";
    }
    d.decoded.resize(d.wrapped.size() + 64);
    d.encoded.resize(d.text.size() + 64);
  }
  return *slot;
}

std::string SizeName(std::size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + "MiB"
                            : std::to_string(size >> 10) + "KiB";
}

// --- our codec ---------------------------------------------------------------------------------

void OurEncode(benchmark::State& state, Base64Kernel kernel, std::size_t size) {
  Data& d = DataOf(size);
  ForceBase64Kernel(kernel);
  char* out = d.encoded.data();
  for (auto _ : state) {
    std::int32_t length = static_cast<std::int32_t>(d.encoded.size());
    benchmark::DoNotOptimize(
        Base64EncodeBytes(d.bytes.data(), static_cast<std::int32_t>(size), out, &length));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out, d.text.data(), d.text.size()) != 0) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OurDecode(benchmark::State& state, Base64Kernel kernel, std::size_t size, bool wrapped) {
  Data& d = DataOf(size);
  const std::string& text = wrapped ? d.wrapped : d.text;
  ForceBase64Kernel(kernel);
  std::uint8_t* out = d.decoded.data();
  Base64DecodeResult r{};
  for (auto _ : state) {
    r = Base64DecodeText(text.data(), static_cast<std::int32_t>(text.size()), out,
                         static_cast<std::int32_t>(text.size()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (!r.success || r.count != static_cast<std::int32_t>(size) ||
      std::memcmp(out, d.bytes.data(), size) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// --- OpenSSL -----------------------------------------------------------------------------------

void OpenSslEncodeBlock(benchmark::State& state, std::size_t size) {
  const Data& d = DataOf(size);
  std::vector<unsigned char> out(d.text.size() + 1);  // EVP_EncodeBlock adds a terminator
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), d.bytes.data(), static_cast<int>(size)));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.text.data(), d.text.size()) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OpenSslDecodeBlock(benchmark::State& state, std::size_t size) {
  const Data& d = DataOf(size);
  std::vector<unsigned char> out(d.text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(d.text.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), in, static_cast<int>(d.text.size())));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.bytes.data(), size) != 0) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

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
  if (total != static_cast<int>(size) || std::memcmp(out.data(), d.bytes.data(), size) != 0)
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
  std::vector<char> out(d.text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoopEncode(d.bytes.data(), size, out.data()));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.text.data(), d.text.size()) != 0)
    state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void TableLoopDecode(benchmark::State& state, std::size_t size, bool wrapped) {
  const Data& d = DataOf(size);
  const std::string& text = wrapped ? d.wrapped : d.text;
  std::vector<std::uint8_t> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoopDecode(text.data(), text.size(), out.data()));
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), d.bytes.data(), size) != 0) state.SkipWithError("wrong output");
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
  for (std::size_t size : {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{64} << 20}) {
    const std::string s = SizeName(size);
    const std::size_t textSize = (size + 2) / 3 * 4;
    for (Base64Kernel k : kernels)
      benchmark::RegisterBenchmark(("encode/" + std::string(Base64KernelName(k)) + "/" + s).c_str(),
                                   OurEncode, k, size);
    benchmark::RegisterBenchmark(("encode/openssl_EVP_EncodeBlock/" + s).c_str(),
                                 OpenSslEncodeBlock, size);
    benchmark::RegisterBenchmark(("encode/table_loop/" + s).c_str(), TableLoopEncode, size);
    benchmark::RegisterBenchmark(("memcpy/data_size/" + s).c_str(), Memcpy, size);

    for (Base64Kernel k : kernels)
      benchmark::RegisterBenchmark(
          ("decode_clean/" + std::string(Base64KernelName(k)) + "/" + s).c_str(), OurDecode, k,
          size, false);
    benchmark::RegisterBenchmark(("decode_clean/openssl_EVP_DecodeBlock/" + s).c_str(),
                                 OpenSslDecodeBlock, size);
    benchmark::RegisterBenchmark(("decode_clean/table_loop/" + s).c_str(), TableLoopDecode, size,
                                 false);
    benchmark::RegisterBenchmark(("memcpy/text_size/" + s).c_str(), Memcpy, textSize);

    for (Base64Kernel k : kernels)
      benchmark::RegisterBenchmark(
          ("decode_wrapped/" + std::string(Base64KernelName(k)) + "/" + s).c_str(), OurDecode, k,
          size, true);
    benchmark::RegisterBenchmark(("decode_wrapped/openssl_EVP_DecodeUpdate/" + s).c_str(),
                                 OpenSslDecodeUpdate, size);
    benchmark::RegisterBenchmark(("decode_wrapped/table_loop/" + s).c_str(), TableLoopDecode, size,
                                 true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
