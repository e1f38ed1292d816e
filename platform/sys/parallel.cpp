#include "platform/sys/parallel.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMinBytes = std::size_t{4} << 20;
constexpr std::size_t kPartBytes = std::size_t{1} << 20;
constexpr int kMaxParts = 8;

std::atomic<std::size_t> g_testMinBytes{0};
std::atomic<int> g_testMaxParts{0};

}  // namespace

int ParallelParts(std::size_t bytes) noexcept {
  const int testParts = g_testMaxParts.load(std::memory_order_relaxed);
  if (testParts > 0) {
    const std::size_t minBytes = std::max<std::size_t>(g_testMinBytes.load(), 1);
    return static_cast<int>(std::clamp<std::size_t>(bytes / minBytes, 1, testParts));
  }
  if (bytes < kMinBytes) return 1;
  const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
  const std::size_t most = std::min<std::size_t>(processors, kMaxParts);
  return static_cast<int>(std::clamp<std::size_t>(bytes / kPartBytes, 1, most));
}

void RunParallelParts(int parts, const std::function<void(int)>& job) noexcept {
  std::vector<std::thread> threads;
  std::vector<int> here;  // parts left to the calling thread
  try {
    threads.reserve(static_cast<std::size_t>(parts));
    here.reserve(static_cast<std::size_t>(parts));
  } catch (...) {
    for (int i = 0; i < parts; ++i) job(i);
    return;
  }
  for (int i = 1; i < parts; ++i) {
    try {
      threads.emplace_back(std::cref(job), i);
    } catch (const std::system_error&) {
      here.push_back(i);
    } catch (const std::bad_alloc&) {
      here.push_back(i);
    }
  }
  if (parts > 0) job(0);
  for (int i : here) job(i);
  for (std::thread& t : threads) t.join();
}

void SetParallelPartsForTesting(std::size_t minBytes, int maxParts) noexcept {
  g_testMinBytes.store(minBytes);
  g_testMaxParts.store(maxParts);
}
