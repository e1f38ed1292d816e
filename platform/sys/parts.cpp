/*
 * Runs the parts of a pass in turn, one part unless the test settings held here ask for more.
 */
#include "platform/sys/parts.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

std::atomic<std::size_t> g_testMinBytes{0};
std::atomic<int> g_testMaxParts{0};

}  // namespace

int PassParts(std::size_t bytes) noexcept {
  const int testParts = g_testMaxParts.load(std::memory_order_relaxed);
  if (testParts <= 0) return 1;
  const std::size_t minBytes = std::max<std::size_t>(g_testMinBytes.load(), 1);
  // Rounds down to keep parts at least minBytes long: 10 bytes with a minimum of 4 make 2 parts.
  return static_cast<int>(std::clamp<std::size_t>(bytes / minBytes, 1, testParts));
}

void RunPassParts(int parts, const std::function<void(int)>& job) noexcept {
  for (int i = 0; i < parts; ++i) job(i);
}

void SetPassPartsForTesting(std::size_t minBytes, int maxParts) noexcept {
  g_testMinBytes.store(minBytes);
  g_testMaxParts.store(maxParts);
}
