// The kernel registry: every family of interchangeable kernels (Base64, UTF conversion, the text
// test's counting, the binary dump) lists its variants here the same way, and the program runs
// the best one the processor supports, chosen once at first use.
//
// A variant is a function table built for one instruction set. Code built for a wider set than
// the program's baseline lives in a translation unit of its own, named <family>_<isa>.cpp, inside
// the namespace vellum::<family>::<isa> (or an unnamed one), and exports nothing but its table:
// an inline function or template emitted there with external linkage could become the copy the
// whole program runs on a processor without that instruction set. A test reads those objects'
// symbols and fails on anything else. This header is for the baseline code only.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vellum::kernels {

// What a variant needs of the processor, as a set of bits. The wide vector sets count only where
// the operating system also saves their registers.
enum Feature : std::uint32_t {
  kSse2 = 1u << 0,
  kPopcnt = 1u << 1,
  kBmi2 = 1u << 2,
  kAvx2 = 1u << 3,
  kAvx512F = 1u << 4,
  kAvx512Bw = 1u << 5,
  kAvx512Vl = 1u << 6,
  kAvx512Vbmi = 1u << 7,
  kAvx512Vbmi2 = 1u << 8,
};
using FeatureSet = std::uint32_t;

// What code built for each instruction set needs: the compiler flags of each, given where the
// kernel files are added to the build (cmake/Kernels.cmake), allow exactly these.
inline constexpr FeatureSet kIsaSse2 = kSse2;
inline constexpr FeatureSet kIsaAvx2 = kAvx2 | kPopcnt;
inline constexpr FeatureSet kIsaAvx512 =
    kAvx512F | kAvx512Bw | kAvx512Vl | kAvx512Vbmi | kAvx512Vbmi2 | kPopcnt | kBmi2;

// The features of the processor this program runs on, read once.
FeatureSet CpuFeatures();

struct Variant {
  const char* name;   // short and lower-case, for test and benchmark labels: "avx2"
  FeatureSet needs;   // all of them must be present
  const void* table;  // the family's function table for this variant
};

// A family of kernels that do the same work, every variant exactly as the first one does. The
// variants come in rising order of preference; the first needs nothing, is the plain reading of
// the algorithm and the oracle the others are tested against.
class Family {
 public:
  // `available` tells what the processor offers; tests pass a made-up set.
  constexpr Family(std::span<const Variant> variants, FeatureSet (*available)() = CpuFeatures)
      : m_variants(variants), m_available(available) {}
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  // The variants this processor can run, the first one first.
  std::vector<const Variant*> Supported() const;
  // The last of them: the one the first use chooses.
  const Variant& Best() const;
  // The variant that carries the calls now, choosing it first if none has yet.
  const Variant& Active() const {
    const Variant* v = m_active.load(std::memory_order_acquire);
    return v != nullptr ? *v : Choose();
  }
  // Makes the named variant carry every later call; "" goes back to the automatic choice. False,
  // changing nothing, for a name the family lacks or this processor cannot run. For tests and
  // benchmarks: not synchronised with calls running on other threads at the same moment.
  bool Force(std::string_view name);

 private:
  bool Runs(const Variant& v, FeatureSet available) const;
  const Variant& Choose() const;

  std::span<const Variant> m_variants;
  FeatureSet (*m_available)();
  mutable std::atomic<const Variant*> m_active{nullptr};
};

// A variant's table, as the family's own type.
template <class Table>
const Table& TableOf(const Variant& variant) {
  return *static_cast<const Table*>(variant.table);
}

// The active variant's table.
template <class Table>
const Table& ActiveTable(const Family& family) {
  return TableOf<Table>(family.Active());
}

}  // namespace vellum::kernels
