// Long passes over big buffers split into parts that run on several threads at once. A fresh
// buffer costs the system a page fault per page on its first write, and those faults, not the
// work, take most of a pass over hundreds of megabytes; on several threads they are taken side by
// side. Each part writes only its own region, so the result is the same whatever the order.
#pragma once

#include <cstddef>
#include <functional>

// Into how many parts a pass over `bytes` bytes is split: 1 below a few megabytes, where starting
// threads costs more than it saves, and at most as many as the machine has processors, up to 8.
int ParallelParts(std::size_t bytes) noexcept;

// Runs job(i) for every i in [0, parts), each on a thread of its own (the calling thread takes
// part 0), and returns once every one has ended. A part whose thread cannot be started runs on
// the calling thread instead. `job` must not throw.
void RunParallelParts(int parts, const std::function<void(int)>& job) noexcept;

// For tests: passes over `minBytes` or more go in parts of at least that many bytes, up to
// `maxParts` of them, on any machine; (0, 0) goes back to the usual rule.
void SetParallelPartsForTesting(std::size_t minBytes, int maxParts) noexcept;
