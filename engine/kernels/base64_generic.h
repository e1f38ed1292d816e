// The decoders' loop over whole blocks, written once: each SIMD kernel's file instantiates it
// with its own steps, built for its instruction set. A step type is defined in that file's
// unnamed namespace, so every instance has internal linkage, as the kernels need.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::base64 {
namespace {

// Local rather than std::min: a template instantiated in a kernel's file could be the copy the
// linker keeps for the whole program.
inline std::size_t Smallest(std::size_t a, std::size_t b, std::size_t c = SIZE_MAX) {
  const std::size_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

// Decodes whole blocks of Steps::kChars text bytes while they and their Steps::kBytes of output
// fit: runs of clean blocks straight through, the others gathered up to Steps::kGatherBlocks at a
// time and flushed. False when a zero byte ended the text. The state `s` has the fields of a
// decode between two steps (src, end, dst, limit, pending values, afterAlphabetByte), and the
// steps, on it:
//   steps.CleanRunFits(s)         whether a run of clean blocks may start in this state
//   steps.CleanRun(s, blocks)     decodes up to `blocks` blocks of alphabet characters alone and
//                                 returns how many; it leaves src, dst and the rest to the loop
//   steps.GatherBatch(s, blocks)  appends the values of `blocks` blocks to the pending ones; false
//                                 when a zero byte ended the text inside them
//   steps.Flush(s)                writes every whole write's worth of pending values
// A block gives at most kChars values, so a batch writes at most kBytes bytes per block gathered,
// which the capacity has room for. Gathering first keeps the loads of the staging area well
// behind the small stores that filled it.
template <class Steps, class State>
[[gnu::always_inline]] inline bool DecodeWholeBlocks(Steps& steps, State& s) {
  while (true) {
    std::size_t blocks = Smallest(static_cast<std::size_t>(s.end - s.src) / Steps::kChars,
                                  static_cast<std::size_t>(s.limit - s.dst) / Steps::kBytes);
    if (blocks == 0) return true;
    if (steps.CleanRunFits(s)) {
      const std::size_t run = steps.CleanRun(s, blocks);
      s.src += Steps::kChars * run;
      s.dst += Steps::kBytes * run;
      blocks -= run;
      if (run != 0) s.afterAlphabetByte = true;
      if (blocks == 0) continue;
    }
    const bool ended = !steps.GatherBatch(s, Smallest(blocks, Steps::kGatherBlocks));
    steps.Flush(s);
    if (ended) return false;
  }
}

}  // namespace
}  // namespace vellum::base64
