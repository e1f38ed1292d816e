// Passes over long runs of text that must go at memory speed: each works in blocks whose test the
// compiler turns into vector code, and looks inside a block only where the block holds a hit.
#pragma once

#include <cstddef>

// Index of the first zero unit among p[0, n), or n when there is none.
std::size_t FindZeroUnit(const char16_t* p, std::size_t n) noexcept;

struct ByteScan {
  bool ascii = true;        // every byte is below 0x80
  bool lineBreaks = false;  // some byte is CR or LF
};
// What the n bytes at p hold.
ByteScan ScanBytes(const char* p, std::size_t n) noexcept;
