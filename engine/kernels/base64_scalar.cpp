// The scalar Base64 kernel: the encoding and the lenient decoding exactly as the program defines
// them, one group at a time. Every other kernel is tested against this one.
#include "engine/kernels/base64_kernel.h"

namespace vellum::base64 {

const char kAlphabet[64] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                            'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
                            'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
                            'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z',
                            '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

namespace {
// Filling with -1 first leaves padding, line breaks and the zero byte negative, so the decoders
// need only a sign test to tell a value from a byte to skip.
struct DecodeTable {
  std::int8_t values[256];
  constexpr DecodeTable() : values() {
    for (int b = 0; b < 256; ++b) values[b] = -1;
    for (int b = 'A'; b <= 'Z'; ++b) values[b] = static_cast<std::int8_t>(b - 'A');
    for (int b = 'a'; b <= 'z'; ++b) values[b] = static_cast<std::int8_t>(b - 'a' + 26);
    for (int b = '0'; b <= '9'; ++b) values[b] = static_cast<std::int8_t>(b - '0' + 52);
    values[int{'+'}] = 62;
    values[int{'/'}] = 63;
  }
};
constexpr DecodeTable kTable;
}  // namespace

// The macros only ever add to their argument, which is why it needs no parentheses. Each entry is
// a constant expression, so the table is ready before any dynamic initialisation runs.
const std::int8_t kDecodeValues[256] = {
#define R4(b) kTable.values[b], kTable.values[b + 1], kTable.values[b + 2], kTable.values[b + 3]
#define R16(b) R4(b), R4(b + 4), R4(b + 8), R4(b + 12)
#define R64(b) R16(b), R16(b + 16), R16(b + 32), R16(b + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
};

void EncodeScalar(const std::uint8_t* in, std::size_t n, char* out) {
  const std::size_t groups = n / 3;
  for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    // For example 4D 61 6E packs to 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[v >> 12 & 63];
    out[2] = kAlphabet[v >> 6 & 63];
    out[3] = kAlphabet[v & 63];
  }
  switch (n % 3) {
    case 1: {
      // The second character carries the byte's last two bits above four zero bits: 4D alone gives
      // 19 and 16, "TQ==".
      const std::uint32_t v = std::uint32_t{in[0]} << 16;
      out[0] = kAlphabet[v >> 18];
      out[1] = kAlphabet[v >> 12 & 63];
      out[2] = '=';
      out[3] = '=';
      break;
    }
    case 2: {
      // Sixteen bits leave two zero bits at the bottom of the third character: 4D 61 gives "TWE=".
      const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8;
      out[0] = kAlphabet[v >> 18];
      out[1] = kAlphabet[v >> 12 & 63];
      out[2] = kAlphabet[v >> 6 & 63];
      out[3] = '=';
      break;
    }
    default:
      break;
  }
}

namespace {
// Emits one group of `chars` characters (0 to 4) whose bits are in the low 6 * chars bits of acc:
// chars * 6 / 8 bytes, written only if the whole group fits and nothing has overflowed before.
inline void EmitGroup(std::uint32_t acc, int chars, std::uint8_t* out, std::size_t capacity,
                      std::int64_t& count, bool& overflow) {
  const int bits = 6 * chars;
  // 0, 1, 2, 3, 4 characters give 0, 0, 1, 2, 3 bytes; the bits left over are dropped.
  const int k = bits / 8;
  // With capacity 4 and count 3, a full group needs 6 and writes nothing, although one byte would
  // fit. The flag stays set, so a shorter group later cannot be written either.
  if (!overflow && count + k > static_cast<std::int64_t>(capacity)) overflow = true;
  // Moves the group's first bit to bit 23, so that the next byte out is at bits 16 to 23 whatever
  // the group's length.
  acc <<= 24 - bits;
  for (int i = 0; i < k; ++i) {
    if (!overflow) out[count] = static_cast<std::uint8_t>(acc >> 16);
    acc <<= 8;
    // Counting goes on after an overflow, so the caller still learns the full decoded size.
    ++count;
  }
}
}  // namespace

DecodeOutcome DecodeScalar(const char* text, std::size_t length, std::uint8_t* out,
                           std::size_t capacity) {
  const auto* pos = reinterpret_cast<const unsigned char*>(text);
  const auto* const end = pos + length;
  std::int64_t count = 0;
  bool overflow = false;
  // The zero test is made only here, before the first byte of a group.
  while (pos < end && *pos != 0) {
    std::uint32_t acc = 0;
    int chars = 0;
    // A zero byte met here is skipped like any other byte outside the alphabet. The text may end
    // inside a group, which is then emitted short.
    while (chars < 4 && pos < end) {
      const int v = kDecodeValues[*pos++];
      if (v >= 0) {
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        ++chars;
      }
    }
    EmitGroup(acc, chars, out, capacity, count, overflow);
  }
  return {count, overflow};
}

DecodeOutcome DecodeScalarResume(const DecodeCarry& carry) {
  std::int64_t count = carry.count;
  // Starts clear because the bytes already counted in the carry all lie below capacity.
  bool overflow = false;
  std::size_t i = 0;
  for (; i + 4 <= carry.pendingCount; i += 4) {
    const std::uint32_t acc = std::uint32_t{carry.pending[i]} << 18 |
                              std::uint32_t{carry.pending[i + 1]} << 12 |
                              std::uint32_t{carry.pending[i + 2]} << 6 | carry.pending[i + 3];
    EmitGroup(acc, 4, carry.out, carry.capacity, count, overflow);
  }
  std::uint32_t acc = 0;
  int chars = 0;
  // The zero to three values left over start a group that the loop below completes from src.
  for (; i < carry.pendingCount; ++i, ++chars) acc = acc << 6 | carry.pending[i];
  // A group is open when characters of it are pending, or when bytes were skipped after the last
  // complete group.
  bool inGroup = chars > 0 || !carry.afterAlphabetByte;
  const std::uint8_t* pos = carry.src;
  const std::uint8_t* const end = carry.end;
  for (;;) {
    // A group open on entry bypasses this block once, keeping its acc and chars and missing the
    // zero test, just as DecodeScalar would in mid-group.
    if (!inGroup) {
      if (pos >= end || *pos == 0) break;
      acc = 0;
      chars = 0;
    }
    while (chars < 4 && pos < end) {
      const int v = kDecodeValues[*pos++];
      if (v >= 0) {
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        ++chars;
      }
    }
    EmitGroup(acc, chars, carry.out, carry.capacity, count, overflow);
    inGroup = false;
  }
  return {count, overflow};
}

int FindTerminatingZero(std::uint64_t zeroMask, std::uint64_t alphabetMask,
                        std::size_t pendingCount, bool afterAlphabetByte) {
  while (zeroMask != 0) {
    const int p = __builtin_ctzll(zeroMask);
    zeroMask &= zeroMask - 1;
    // Alphabet characters below bit p. Position 0 is handled apart because a shift by 64 is
    // undefined.
    const std::uint64_t before = p == 0 ? 0 : alphabetMask & (~std::uint64_t{0} >> (64 - p));
    const bool afterAlphabet = p == 0 ? afterAlphabetByte : (alphabetMask >> (p - 1) & 1) != 0;
    // With nothing pending and alphabet bytes at 0 to 3, a zero at 4 ends the text. If byte 4 is a
    // skipped byte instead, it has opened a group, and a zero at 5 does not.
    if (afterAlphabet &&
        (pendingCount + static_cast<std::size_t>(__builtin_popcountll(before))) % 4 == 0)
      return p;
  }
  return -1;
}

constexpr Codec scalar::kCodec{EncodeScalar, DecodeScalar};

}  // namespace vellum::base64
