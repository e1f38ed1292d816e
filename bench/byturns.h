// Ours against a peer by turns, in one process: each round times a batch of our calls and a
// batch of the peer's, the first of the pair alternating from round to round, and the row
// reports both throughputs and the median ratio of their times (above 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum::bench {

// Calls per timed batch: enough that a batch of the smallest inputs lasts some tens of
// microseconds, far above the clock's resolution and cost.
inline std::size_t BatchOf(std::size_t size) {
  return std::max<std::size_t>(1, (std::size_t{256} << 10) / size);
}

// The processor time of this thread: on a shared machine the time other processes take from it
// between two readings is not counted.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Where a row places its buffers: offsets from a 64-byte boundary of the input, in its code units
// (shared by both sides; a UTF-16 unit never stands at an odd address), and of each side's output,
// in bytes. Misaligned is where the program's own buffers may well lie.
struct Placement {
  const char* name;
  std::size_t in, out;
};
inline constexpr Placement kPlacements[] = {{"aligned", 0, 0}, {"misaligned", 1, 16}};

// Runs `ours` and `peer` (each a callable doing one call) by turns over `inputBytes` of input.
template <class Ours, class PeerCall>
void ByTurns(benchmark::State& state, std::size_t inputBytes, Ours ours, PeerCall peer) {
  const std::size_t batch = BatchOf(inputBytes);
  std::vector<double> oursTimes, peerTimes, ratios;
  auto time = [&](auto& call) {
    const double t0 = ThreadSeconds();
    for (std::size_t i = 0; i < batch; ++i) {
      benchmark::DoNotOptimize(call());
      benchmark::ClobberMemory();
    }
    return ThreadSeconds() - t0;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    double tOurs, tPeer;
    if (oursFirst) {
      tOurs = time(ours);
      tPeer = time(peer);
    } else {
      tPeer = time(peer);
      tOurs = time(ours);
    }
    oursFirst = !oursFirst;
    oursTimes.push_back(tOurs);
    peerTimes.push_back(tPeer);
    ratios.push_back(tPeer / tOurs);
  }
  const double perCall = static_cast<double>(inputBytes * batch);
  state.counters["ours_GB/s"] = perCall / Median(oursTimes) / 1e9;
  state.counters["peer_GB/s"] = perCall / Median(peerTimes) / 1e9;
  state.counters["ours/peer"] = Median(ratios);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputBytes * batch * 2));
}

}  // namespace vellum::bench
