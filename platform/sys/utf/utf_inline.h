// Per-character conversion steps shared by the kernels. Everything here has internal linkage:
// the kernels are compiled with different instruction-set flags, and an inline function with
// external linkage could be merged across them into a copy the CPU cannot run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/surrogates.h"

namespace vellum::utf {
namespace {

// Converts src[i..] while i < stop (a pair starting before stop is taken whole, reading up to
// src[n - 1]) and while the characters fit in dst[0..cap). Updates i and w.
inline void Utf16ToUtf8Steps(const char16_t* src, std::size_t n, std::size_t stop, char* dst,
                             std::size_t cap, std::size_t& i, std::size_t& w) {
  while (i < stop) {
    std::uint32_t u = src[i];
    if (u < 0x80) {
      if (w >= cap) return;
      dst[w++] = static_cast<char>(u);
      ++i;
    } else if (u < 0x800) {
      if (cap - w < 2) return;
      dst[w] = static_cast<char>(0xC0 | (u >> 6));
      dst[w + 1] = static_cast<char>(0x80 | (u & 0x3F));
      w += 2;
      ++i;
    } else if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
      if (cap - w < 4) return;
      std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
      dst[w] = static_cast<char>(0xF0 | (c >> 18));
      dst[w + 1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      dst[w + 2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      dst[w + 3] = static_cast<char>(0x80 | (c & 0x3F));
      w += 4;
      i += 2;
    } else {
      if ((u & 0xF800u) == 0xD800u) u = 0xFFFD;
      if (cap - w < 3) return;
      dst[w] = static_cast<char>(0xE0 | (u >> 12));
      dst[w + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      dst[w + 2] = static_cast<char>(0x80 | (u & 0x3F));
      w += 3;
      ++i;
    }
  }
}

// The UTF-8 bytes of src[i..n): a surrogate pair counts 4, an unpaired surrogate 3 (U+FFFD).
inline std::uint64_t Utf8LengthSteps(const char16_t* src, std::size_t n, std::size_t i) {
  std::uint64_t len = 0;
  for (; i < n; ++i) {
    const std::uint32_t u = src[i];
    len += 1 + (u >= 0x80) + (u >= 0x800);
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(src[i + 1])) len -= 2;
  }
  return len;
}

// Decodes one character or one maximal ill-formed subpart at src[i] (i < n). Returns the bytes
// it spans and stores the code point (U+FFFD for an ill-formed subpart) and whether it was valid.
inline std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t i,
                              std::uint32_t& cp, bool& valid) {
  const std::uint32_t b0 = s[i];
  valid = false;
  cp = 0xFFFD;
  if (b0 < 0x80) {
    cp = b0;
    valid = true;
    return 1;
  }
  std::size_t need;
  std::uint32_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::uint32_t c = b0 & (0x3F >> need);
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= n) return k;
    const std::uint32_t b = s[i + k];
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return k;
    c = (c << 6) | (b & 0x3F);
  }
  cp = c;
  valid = true;
  return k;
}

// Decodes src[i..] while i < stop (a sequence starting before stop is taken whole) and while
// the units fit in dst[0..cap). Updates i and w.
inline void Utf8ToUtf16Steps(const char* src, std::size_t n, std::size_t stop, char16_t* dst,
                             std::size_t cap, std::size_t& i, std::size_t& w) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  while (i < stop) {
    const std::uint32_t b0 = s[i];
    if (b0 < 0x80) {
      if (w >= cap) return;
      dst[w++] = static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    // Well-formed 2- and 3-byte sequences first; everything else takes the full decoder.
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      if (w >= cap) return;
      dst[w++] = static_cast<char16_t>(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
        (s[i + 2] & 0xC0) == 0x80) {
      const std::uint32_t c = ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
      if (c >= 0x800 && (c & 0xF800) != 0xD800) {
        if (w >= cap) return;
        dst[w++] = static_cast<char16_t>(c);
        i += 3;
        continue;
      }
    }
    std::uint32_t cp;
    bool valid;
    const std::size_t len = DecodeUtf8(s, n, i, cp, valid);
    if (cp >= 0x10000) {
      if (cap - w < 2) return;
      dst[w] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      dst[w + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      w += 2;
    } else {
      if (w >= cap) return;
      dst[w++] = static_cast<char16_t>(cp);
    }
    i += len;
  }
}

// Counts the UTF-16 units of src[i..] while i < stop; updates i.
inline std::uint64_t Utf8CountSteps(const char* src, std::size_t n, std::size_t stop,
                                    std::size_t& i) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::uint64_t units = 0;
  while (i < stop) {
    if (s[i] < 0x80) {
      ++units;
      ++i;
      continue;
    }
    std::uint32_t cp;
    bool valid;
    i += DecodeUtf8(s, n, i, cp, valid);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

}  // namespace
}  // namespace vellum::utf
