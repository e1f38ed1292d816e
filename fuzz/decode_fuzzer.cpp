// Base64DecodeText under every kernel and at many capacities, against a model written from the
// decoding algorithm itself: a group of up to four alphabet characters gives bits/8 bytes, a zero
// byte ends the text only at the start of a group, and a group that does not fit entirely into
// what is left of the capacity writes none of its bytes, nor does anything after it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "fuzz/fuzz_common.h"

namespace vellum {
namespace {

int Value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

struct ModelResult {
  std::int64_t count = 0;
  bool success = true;
  std::vector<std::uint8_t> written;    // the bytes written, in order, from the start of the output
  std::vector<std::int64_t> groupEnds;  // the count after each group that gives bytes
};

ModelResult ModelDecode(const std::uint8_t* text, std::size_t length, std::size_t capacity) {
  ModelResult r;
  bool overflow = false;
  std::size_t pos = 0;
  while (pos < length && text[pos] != 0) {
    std::uint32_t acc = 0;
    int bits = 0;
    int chars = 0;
    while (chars < 4 && pos < length) {
      int v = Value(text[pos++]);
      if (v < 0) continue;
      acc = (acc << 6) | static_cast<std::uint32_t>(v);
      bits += 6;
      ++chars;
    }
    int k = bits / 8;
    if (!overflow && r.count + k > static_cast<std::int64_t>(capacity)) overflow = true;
    acc <<= 24 - bits;
    for (int i = 0; i < k; ++i) {
      if (!overflow) r.written.push_back(static_cast<std::uint8_t>(acc >> 16));
      acc <<= 8;
      ++r.count;
    }
    if (k > 0) r.groupEnds.push_back(r.count);
  }
  r.success = !overflow;
  return r;
}

constexpr std::uint8_t kFill = 0xA5;

// The group-wise rule from the full decode: the groups that fit entirely, in order, are written;
// the first that does not fit stops the writing.
ModelResult AtCapacity(const ModelResult& full, std::int32_t capacity) {
  ModelResult r;
  r.count = full.count;
  r.success = full.count <= capacity;
  std::int64_t fit = 0;
  for (std::int64_t end : full.groupEnds) {
    if (end > capacity) break;
    fit = end;
  }
  r.written.assign(full.written.begin(), full.written.begin() + fit);
  return r;
}

void CheckCapacity(const std::vector<const kernels::Variant*>& kernels, const char* text,
                   std::int32_t length, std::int32_t capacity, const ModelResult& full,
                   bool literal) {
  const ModelResult model = AtCapacity(full, capacity);
  if (literal) {
    // The algorithm run at this capacity agrees with the group-wise rule.
    const ModelResult run =
        ModelDecode(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(length),
                    static_cast<std::size_t>(capacity));
    FUZZ_CHECK(run.count == model.count && run.success == model.success);
    FUZZ_CHECK(run.written == model.written);
  }
  FUZZ_CHECK(model.written.size() <= static_cast<std::size_t>(capacity));

  for (const kernels::Variant* kernel : kernels) {
    if (kernel == nullptr) continue;
    FUZZ_CHECK(base64::Kernels().Force(kernel->name));
    // Exactly the capacity on the heap, so that any write past it is AddressSanitizer's.
    std::unique_ptr<std::uint8_t[]> out(capacity > 0 ? new std::uint8_t[capacity] : nullptr);
    std::fill_n(out.get(), capacity, kFill);
    const Base64DecodeResult r = Base64DecodeText(text, length, out.get(), capacity);
    FUZZ_CHECK(r.count == model.count);
    FUZZ_CHECK(r.success == model.success);
    FUZZ_CHECK(r.count >= 0 && r.count <= length);
    FUZZ_CHECK(std::equal(model.written.begin(), model.written.end(), out.get()));
    // Nothing past the written groups is touched, not even inside the capacity.
    for (std::int32_t i = static_cast<std::int32_t>(model.written.size()); i < capacity; ++i)
      FUZZ_CHECK(out[i] == kFill);
  }
}

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellum;
  if (size > (1u << 20)) return 0;
  static const std::vector<const kernels::Variant*> kernels = base64::Kernels().Supported();
  const std::unique_ptr<char[]> text = vellum::fuzz::ExactCopy<char>(data, size);
  const auto length = static_cast<std::int32_t>(size);

  const ModelResult full = ModelDecode(data, size, size);
  FUZZ_CHECK(full.success);  // the capacity of the input's length always suffices
  FUZZ_CHECK(full.count <= (static_cast<std::int64_t>(size) * 3) / 4);

  // Each capacity decodes all of the input, under every kernel: rather than every capacity, the
  // smallest, a spread up to 64, those around the decoded count and the input length, and a
  // spread above, picked from the input itself so that a run is reproducible. Over a run the
  // spreads reach every capacity.
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  const std::uint64_t inputHash = h;
  auto next = [&h](std::int32_t lo, std::int32_t hi) {  // in [lo, hi]
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<std::int32_t>((h >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
  };
  std::vector<std::int32_t> capacities;
  for (std::int32_t c = 0; c <= std::min(length, 4); ++c) capacities.push_back(c);
  if (length > 4)
    for (int i = 0; i < 6; ++i) capacities.push_back(next(5, std::min(length, 64)));
  for (std::int64_t c : {full.count - 1, full.count, full.count + 1,
                         static_cast<std::int64_t>(length) - 1, static_cast<std::int64_t>(length)})
    if (c > 4 && c <= length) capacities.push_back(static_cast<std::int32_t>(c));
  if (length > 64)
    for (int i = 0; i < 3; ++i) capacities.push_back(next(65, length));
  capacities.push_back(length + 7);  // more room than the input: the same as enough room
  // Each capacity but the decoded count's runs under one kernel, in turn: over a run every kernel
  // meets every kind of capacity, at a third of the cost per input.
  std::vector<const kernels::Variant*> one(kernels.size(), nullptr);
  for (std::size_t i = 0; i < capacities.size(); ++i) {
    const bool all = capacities[i] == full.count;
    if (!all) {
      std::fill(one.begin(), one.end(), nullptr);
      one[(inputHash + i) % kernels.size()] = kernels[(inputHash + i) % kernels.size()];
    }
    CheckCapacity(all ? kernels : one, text.get(), length, capacities[i], full,
                  i % 8 == 0 || i < 8);
  }

  // The input repeated into a text long enough that the SIMD decoders align their loads and run
  // clean blocks behind pending values, starting at an offset of a 64-byte line that the input
  // chooses; checked at a few capacities only, and for one input in 32 (as its hash chooses),
  // since it costs many times all the rest.
  if (size != 0 && size <= 4096 && (inputHash >> 40) % 32 == 0) {
    const std::size_t misalign = data[0] % 64;
    const std::size_t longSize = 20'000 + data[size - 1] % 128;
    // A 64-byte aligned block that ends where the text ends, so that a read past it is still
    // AddressSanitizer's.
    struct AlignedDelete {
      void operator()(char* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    const std::unique_ptr<char[], AlignedDelete> storage(
        static_cast<char*>(::operator new[](misalign + longSize, std::align_val_t{64})));
    char* const longText = storage.get() + misalign;
    for (std::size_t i = 0; i < longSize; ++i) longText[i] = static_cast<char>(data[i % size]);
    const auto longLength = static_cast<std::int32_t>(longSize);
    const ModelResult longFull =
        ModelDecode(reinterpret_cast<const std::uint8_t*>(longText), longSize, longSize);
    for (std::int64_t c : {longFull.count, longFull.count - 1, longFull.count * 2 / 3,
                           static_cast<std::int64_t>(longSize)})
      if (c >= 0)
        CheckCapacity(kernels, longText, longLength, static_cast<std::int32_t>(c), longFull, false);
  }

  // Null output with no room, and a null text, as the engine's contract describes them.
  for (const kernels::Variant* kernel : kernels) {
    FUZZ_CHECK(base64::Kernels().Force(kernel->name));
    Base64DecodeResult r = Base64DecodeText(text.get(), length, nullptr, 0);
    FUZZ_CHECK(r.count == full.count && r.success == (full.count == 0));
    r = Base64DecodeText(nullptr, length, nullptr, 0);
    FUZZ_CHECK(r.count == 0 && r.success);
  }
  return 0;
}
