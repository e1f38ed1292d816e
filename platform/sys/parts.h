// Long passes over big buffers written as parts, each of which reads its own range and writes its
// own region, so that the result is the same however a pass is split. The program runs on its
// one thread: a pass in use is one part, and the parts of a split pass run in turn. Tests split
// passes anywhere to hold every pass to that.
#pragma once

#include <cstddef>
#include <functional>

// Into how many parts a pass over `bytes` bytes is split: one, unless a test asks for more.
int PassParts(std::size_t bytes) noexcept;

// Runs job(i) for every i in [0, parts), in order, on the calling thread. `job` must not throw.
void RunPassParts(int parts, const std::function<void(int)>& job) noexcept;

// For tests: passes over `minBytes` or more go in parts of at least that many bytes, up to
// `maxParts` of them; (0, 0) goes back to one part.
void SetPassPartsForTesting(std::size_t minBytes, int maxParts) noexcept;
