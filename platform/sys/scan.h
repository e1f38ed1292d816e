// Passes over long runs of text that must go at memory speed: each works in blocks whose test the
// compiler turns into vector code, and looks inside a block only where the block holds a hit.
#pragma once

#include <cstddef>
#include <cstdint>

// Index of the first zero unit among p[0, n), or n when there is none.
std::size_t FindZeroUnit(const char16_t* p, std::size_t n) noexcept;

struct ByteScan {
  bool ascii = true;        // every byte is below 0x80
  bool lineBreaks = false;  // some byte is CR or LF
  std::size_t length = 0;   // bytes scanned
};
// What the n bytes at p hold.
ByteScan ScanBytes(const char* p, std::size_t n) noexcept;
// What the text at p holds, as a zero-terminated read of p[0, n) gives it: the bytes before the
// first zero byte, or all n when there is none. `length` is their count.
ByteScan ScanText(const char* p, std::size_t n) noexcept;

// Turns the n bytes at p, read as n / 2 UTF-16 units low byte first, into those units' bytes at
// p[0, n / 2) when every unit is below 0x80. Otherwise false, with the n bytes as they were.
bool NarrowAsciiUnitsInPlace(std::uint8_t* p, std::size_t n) noexcept;

// Turns the n bytes at p into n UTF-16 units at p[0, 2n), low byte first, where they lie; p must
// have room for 2n bytes.
void WidenBytesInPlace(std::uint8_t* p, std::size_t n) noexcept;
