#include "platform/sys/parallel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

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

namespace {

// A thread's stack: the parts' own work needs little, and the system's default (8 MiB of address
// space each, kept for reuse after the thread ends) would take room that a program under an
// address-space limit needs for its data.
constexpr std::size_t kStackBytes = std::size_t{1} << 20;

struct SPart {
  const std::function<void(int)>* job;
  int index;
};

void* RunPart(void* arg) {
  const auto* part = static_cast<const SPart*>(arg);
  (*part->job)(part->index);
  return nullptr;
}

}  // namespace

void RunParallelParts(int parts, const std::function<void(int)>& job) noexcept {
  if (parts <= 0) return;
  constexpr int kMost = 64;
  parts = std::min(parts, kMost);
  SPart args[kMost];
  pthread_t threads[kMost];
  bool started[kMost] = {};
  pthread_attr_t attr;
  const bool attrOk = pthread_attr_init(&attr) == 0;
  if (attrOk) pthread_attr_setstacksize(&attr, kStackBytes);
  for (int i = 1; i < parts; ++i) {
    args[i] = {&job, i};
    started[i] = attrOk && pthread_create(&threads[i], &attr, RunPart, &args[i]) == 0;
  }
  if (attrOk) pthread_attr_destroy(&attr);
  job(0);
  // A part whose thread could not be started runs here.
  for (int i = 1; i < parts; ++i)
    if (!started[i]) job(i);
  for (int i = 1; i < parts; ++i)
    if (started[i]) pthread_join(threads[i], nullptr);
}

void SetParallelPartsForTesting(std::size_t minBytes, int maxParts) noexcept {
  g_testMinBytes.store(minBytes);
  g_testMaxParts.store(maxParts);
}
