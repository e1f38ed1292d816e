// Base64 encoding and lenient decoding, run against every kernel this machine supports; the SIMD
// kernels are also compared with the scalar one on random input.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "platform/sys/exception.h"
#include "tests/support/kernels.h"

namespace vellum::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kGuard = '\x9A';  // outside the alphabet and not "="
constexpr std::uint8_t kByteGuard = 0xA5;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Bytes BytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Encodes through the public pair of calls, as the To Base64 command does.
std::string Encode(const Bytes& bytes) {
  const std::int32_t n = static_cast<std::int32_t>(bytes.size());
  std::int32_t length = Base64RequiredLength(n);
  std::string out(static_cast<std::size_t>(length), kGuard);
  static const std::uint8_t kEmpty = 0;
  EXPECT_TRUE(Base64EncodeBytes(bytes.empty() ? &kEmpty : bytes.data(), n, out.data(), &length));
  EXPECT_EQ(length, static_cast<std::int32_t>(out.size()));
  return out;
}

struct Decoded {
  Bytes output;  // the whole buffer: capacity bytes followed by guard bytes
  std::int32_t count;
  bool success;
};

constexpr std::size_t kGuardBytes = 64;

// Decodes from an exact-size heap copy of `text` (so sanitizers see any read past it) placed at
// `offset` bytes into its allocation, into a guard-filled buffer of outOffset + capacity +
// kGuardBytes, at outOffset.
Decoded Decode(std::string_view text, std::int32_t capacity, std::size_t offset = 0,
               std::size_t outOffset = 0) {
  std::unique_ptr<char[]> storage(new char[offset + text.size()]);
  char* copy = storage.get() + offset;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  Decoded d;
  d.output.assign(outOffset + static_cast<std::size_t>(capacity > 0 ? capacity : 0) + kGuardBytes,
                  kByteGuard);
  const Base64DecodeResult r = Base64DecodeText(copy, static_cast<std::int32_t>(text.size()),
                                                d.output.data() + outOffset, capacity);
  d.count = r.count;
  d.success = r.success;
  return d;
}

// The decoded data: the first min(count, capacity) bytes; every later byte must still be a guard.
Bytes Written(const Decoded& d, std::int32_t capacity) {
  const std::size_t n = static_cast<std::size_t>(std::min(d.count, std::max(capacity, 0)));
  return Bytes(d.output.begin(), d.output.begin() + static_cast<std::ptrdiff_t>(n));
}

class Base64Test : public VariantTest<base64::Kernels> {};

INSTANTIATE_TEST_SUITE_P(Kernels, Base64Test, VariantsOf(base64::Kernels()), VariantLabel);

// The first variant is the oracle the others are held to; the choice is the best this machine runs.
TEST(EngineKernels, EachFamilyStartsWithTheScalarVariantAndChoosesTheBest) {
  for (kernels::Family* family : {&base64::Kernels(), &dump::Kernels()}) {
    const std::vector<const Variant*> supported = family->Supported();
    ASSERT_FALSE(supported.empty());
    EXPECT_STREQ(supported.front()->name, "scalar");
    EXPECT_EQ(supported.front()->needs, 0u);
    ASSERT_TRUE(family->Force(""));
    EXPECT_EQ(&family->Active(), supported.back());
    for (const Variant* v : supported) EXPECT_EQ(v->needs & ~kernels::CpuFeatures(), 0u) << v->name;
  }
}

TEST(Base64RequiredLength, Table) {
  const struct {
    std::int32_t n, length;
  } cases[] = {{0, 0},
               {1, 4},
               {2, 4},
               {3, 4},
               {4, 8},
               {5, 8},
               {6, 8},
               {57, 76},
               {58, 80},
               {75, 100},
               {76, 104},
               {114, 152},
               {536'870'909, 715'827'880},
               {536'870'910, 715'827'880},
               {536'870'911, 715'827'884}};
  for (const auto& c : cases) EXPECT_EQ(Base64RequiredLength(c.n), c.length) << "n = " << c.n;
}

TEST(Base64RequiredLength, RaisesFailFromTwoToThe29) {
  for (std::int32_t n : {536'870'912, 536'870'913, 715'827'883, INT32_MAX}) {
    try {
      Base64RequiredLength(n);
      ADD_FAILURE() << "no failure raised for n = " << n;
    } catch (const COleException& e) {
      EXPECT_EQ(e.m_sc, E_FAIL) << "n = " << n;
    }
  }
}

TEST(Base64RequiredLength, NegativeCountsNeedNothing) {
  for (std::int32_t n : {-1, -2, -3, -536'870'912, INT32_MIN})
    EXPECT_EQ(Base64RequiredLength(n), 0);
}

// RFC 4648 section 10, and the one-, two- and three-byte tails.
const struct {
  std::string_view bytes, text;
} kVectors[] = {{"", ""},
                {"f", "Zg=="},
                {"fo", "Zm8="},
                {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="},
                {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"},
                {"a", "YQ=="},
                {"ab", "YWI="},
                {"abc", "YWJj"},
                {"Hello, world!", "SGVsbG8sIHdvcmxkIQ=="}};

TEST_P(Base64Test, EncodesStandardVectors) {
  for (const auto& v : kVectors) EXPECT_EQ(Encode(BytesOf(v.bytes)), v.text) << v.bytes;
}

TEST_P(Base64Test, DecodesStandardVectors) {
  for (const auto& v : kVectors) {
    const std::int32_t cap = static_cast<std::int32_t>(v.text.size());
    const Decoded d = Decode(v.text, cap);
    EXPECT_EQ(Written(d, cap), BytesOf(v.bytes)) << v.text;
    EXPECT_EQ(d.count, static_cast<std::int32_t>(v.bytes.size())) << v.text;
    EXPECT_TRUE(d.success) << v.text;
  }
}

// 57 bytes fill one 76-character line exactly; 58 go on without any line break.
TEST_P(Base64Test, EncodesOneUnbrokenLine) {
  Bytes bytes(58);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::string line57 = Encode(Bytes(bytes.begin(), bytes.begin() + 57));
  ASSERT_EQ(line57.size(), 76u);
  EXPECT_EQ(line57.find('='), std::string::npos);
  const std::string line58 = Encode(bytes);
  ASSERT_EQ(line58.size(), 80u);
  EXPECT_EQ(line58.compare(0, 76, line57), 0);
  EXPECT_EQ(line58.substr(78), "==");
  EXPECT_EQ(line58.find_first_not_of(kAlphabet), 78u);
}

TEST_P(Base64Test, EncodesZeroBytesIntoZeroRoom) {
  const std::uint8_t byte = 0x41;
  char dest[4] = {kGuard, kGuard, kGuard, kGuard};
  std::int32_t length = 0;
  EXPECT_TRUE(Base64EncodeBytes(&byte, 0, dest, &length));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::string(dest, 4), std::string(4, kGuard));
}

TEST_P(Base64Test, ShortBufferWritesNothing) {
  for (std::int32_t n : {1, 2, 3, 4, 57, 58, 100, 1000}) {
    const Bytes bytes(static_cast<std::size_t>(n), 0x5C);
    const std::int32_t required = Base64RequiredLength(n);
    for (std::int32_t room : {required - 1, required / 2, 0, -1, INT32_MIN}) {
      std::string dest(static_cast<std::size_t>(required) + 8, kGuard);
      std::int32_t length = room;
      EXPECT_FALSE(Base64EncodeBytes(bytes.data(), n, dest.data(), &length)) << n << "/" << room;
      EXPECT_EQ(length, room);
      EXPECT_EQ(dest, std::string(dest.size(), kGuard)) << n << "/" << room;
    }
  }
}

TEST_P(Base64Test, LargerBufferKeepsTheRestUntouched) {
  for (std::int32_t n : {1, 2, 3, 47, 48, 49, 57, 58, 200}) {
    Bytes bytes(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 89);
    const std::int32_t required = Base64RequiredLength(n);
    for (std::int32_t extra : {1, 3, 64}) {
      std::string dest(static_cast<std::size_t>(required + extra), kGuard);
      std::int32_t length = required + extra;
      ASSERT_TRUE(Base64EncodeBytes(bytes.data(), n, dest.data(), &length));
      EXPECT_EQ(length, required);
      EXPECT_EQ(dest.substr(0, static_cast<std::size_t>(required)), Encode(bytes));
      EXPECT_EQ(dest.substr(static_cast<std::size_t>(required)),
                std::string(static_cast<std::size_t>(extra), kGuard))
          << n << "+" << extra;
    }
  }
}

TEST_P(Base64Test, NullPointersAndNegativeCountsWriteNothing) {
  const std::uint8_t bytes[3] = {1, 2, 3};
  char dest[8];
  std::memset(dest, kGuard, sizeof dest);
  std::int32_t length = 8;
  EXPECT_FALSE(Base64EncodeBytes(nullptr, 3, dest, &length));
  EXPECT_EQ(length, 8);
  EXPECT_FALSE(Base64EncodeBytes(bytes, 3, nullptr, &length));
  EXPECT_EQ(length, 8);
  EXPECT_FALSE(Base64EncodeBytes(bytes, 3, dest, nullptr));
  // Null pointers are refused before the count is looked at, so no failure is raised either.
  EXPECT_FALSE(Base64EncodeBytes(nullptr, 536'870'912, dest, &length));
  EXPECT_FALSE(Base64EncodeBytes(bytes, -1, dest, &length));
  EXPECT_FALSE(Base64EncodeBytes(bytes, INT32_MIN, dest, &length));
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(dest, 8), std::string(8, kGuard));
}

// Every length up to 300: only alphabet characters, then "=" exactly in the last n % 3 == 1 ? 2 :
// n % 3 == 2 ? 1 : 0 positions; and the text decodes back to the bytes.
TEST_P(Base64Test, OutputUsesTheAlphabetAndPadsOnlyAtTheEnd) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n <= 300; ++n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string text = Encode(bytes);
    const std::size_t pads = n % 3 == 0 ? 0 : 3 - n % 3;
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_not_of(kAlphabet), pads == 0 ? std::string::npos : text.size() - pads)
        << n;
    EXPECT_EQ(text.find('='), pads == 0 ? std::string::npos : text.size() - pads) << n;
    const Decoded d = Decode(text, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(Written(d, static_cast<std::int32_t>(text.size())), bytes) << n;
    EXPECT_TRUE(d.success);
  }
}

TEST_P(Base64Test, DecodesLeniently) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    Bytes bytes;
  } cases[] = {
      {""sv, {}},
      {"===="sv, {}},
      {"Q"sv, {}},
      {"QQ"sv, {0x41}},
      {"QQ=="sv, {0x41}},
      {"QR=="sv, {0x41}},
      {"QUI"sv, {0x41, 0x42}},
      {"QUI="sv, {0x41, 0x42}},
      {"QUJD"sv, {0x41, 0x42, 0x43}},
      {"QUJDRA"sv, {0x41, 0x42, 0x43, 0x44}},
      {"QU JD"sv, {0x41, 0x42, 0x43}},
      {"QU\r\nJD"sv, {0x41, 0x42, 0x43}},
      {"Q\tU=J=D"sv, {0x41, 0x42, 0x43}},
      {"QQ==QUJD"sv, {0x41, 0x04, 0x14, 0x24}},
      {"-_-_"sv, {}},
      {"-_-_-_-_-_"sv, {}},
      {"QUJ\xC3\xA9"
       "D"sv,
       {0x41, 0x42, 0x43}},
      {"SGVsbG8sIHdvcmxkIQ=="sv, BytesOf("Hello, world!")},
      {"QUJD\0RA"sv, {0x41, 0x42, 0x43}},
      {"QU\0JD"sv, {0x41, 0x42, 0x43}},
      {"\0QUJD"sv, {}},
      // After skipped bytes a group is open, so a zero byte inside it is skipped too.
      {"QUJD \0RA"sv, {0x41, 0x42, 0x43, 0x44}},
      {"QUJD\r\n\0RA"sv, {0x41, 0x42, 0x43, 0x44}},
      // ...and the group RA goes on past the zero byte and the padding: RAQQ.
      {"QUJDRA\0QQ"sv, {0x41, 0x42, 0x43, 0x44, 0x04, 0x10}},
      {"QUJDRA==\0QQ"sv, {0x41, 0x42, 0x43, 0x44, 0x04, 0x10}},
      {"QUJD\0"sv, {0x41, 0x42, 0x43}},
      {"\x80\xFF\x7F\x01QUJD"sv, {0x41, 0x42, 0x43}},
  };
  for (const auto& c : cases) {
    const std::int32_t cap = static_cast<std::int32_t>(c.text.size());
    const Decoded d = Decode(c.text, cap);
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(Written(d, cap), c.bytes);
    EXPECT_EQ(d.count, static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_TRUE(d.success);
    for (std::size_t i = c.bytes.size(); i < d.output.size(); ++i)
      ASSERT_EQ(d.output[i], kByteGuard) << "byte " << i << " written";
  }
}

// A group that does not fit entirely writes none of its bytes; counting goes on to the end.
TEST_P(Base64Test, FullOutputStopsWritingGroupWise) {
  const struct {
    std::string_view text;
    std::int32_t capacity;
    Bytes written;
    std::int32_t count;
    bool success;
  } cases[] = {
      {"QUJDRA", 3, {0x41, 0x42, 0x43}, 4, false},
      {"QUJDRA", 4, {0x41, 0x42, 0x43, 0x44}, 4, true},
      {"QUJDRAB", 4, {0x41, 0x42, 0x43}, 5, false},
      {"QUJDQUJD", 5, {0x41, 0x42, 0x43}, 6, false},
      {"QUJDQUJDQUJDQUJD====  ", 7, {0x41, 0x42, 0x43, 0x41, 0x42, 0x43}, 12, false},
      {"QUJD", 2, {}, 3, false},
      {"QQ", 0, {}, 1, false},
      {"Q===  ", 0, {}, 0, true},
      {"", 0, {}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " capacity " +
                 std::to_string(c.capacity));
    const Decoded d = Decode(c.text, c.capacity);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.success, c.success);
    EXPECT_EQ(
        Bytes(d.output.begin(), d.output.begin() + static_cast<std::ptrdiff_t>(c.written.size())),
        c.written);
    for (std::size_t i = c.written.size(); i < d.output.size(); ++i)
      ASSERT_EQ(d.output[i], kByteGuard) << "byte " << i << " written";
  }
}

// Negative counts and null pointers: nothing read or written outside the buffers.
TEST_P(Base64Test, DecodeArgumentsOutsideTheContract) {
  std::uint8_t out[8];
  std::memset(out, kByteGuard, sizeof out);
  const char text[] = "QUJD";
  Base64DecodeResult r = Base64DecodeText(text, -1, out, 8);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.success);
  r = Base64DecodeText(text, INT32_MIN, out, 8);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.success);
  r = Base64DecodeText(nullptr, 4, out, 8);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.success);
  r = Base64DecodeText(text, 4, out, -1);
  EXPECT_EQ(r.count, 3);
  EXPECT_FALSE(r.success);
  r = Base64DecodeText(text, 4, nullptr, 8);
  EXPECT_EQ(r.count, 3);
  EXPECT_FALSE(r.success);
  r = Base64DecodeText(text, 0, out, -1);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.success);
  for (std::uint8_t b : out) EXPECT_EQ(b, kByteGuard);
}

// Random text in one of several shapes, to drive every path of the SIMD decoders.
enum class Noise { Clean, Wrapped, Sparse, Dense, WithZeros, Joined };

std::string RandomText(std::mt19937& rng, std::size_t length, Noise noise) {
  static constexpr std::string_view kOthers = "=\r\n \t-_.,:;!\"#$%&'()*<>?@[\\]^`{|}~\x01\x7F";
  auto alphabet = [&] { return kAlphabet[static_cast<std::size_t>(rng() % 64)]; };
  auto other = [&]() -> char {
    if (rng() % 3 == 0) return static_cast<char>(0x80 + rng() % 128);
    return kOthers[static_cast<std::size_t>(rng() % kOthers.size())];
  };
  std::string s;
  s.reserve(length);
  std::size_t column = 0;
  while (s.size() < length) {
    switch (noise) {
      case Noise::Clean:
        s += alphabet();
        break;
      case Noise::Wrapped:
        if (column == 76) {
          s += "\r\n";
          column = 0;
        } else {
          s += alphabet();
          ++column;
        }
        break;
      case Noise::Sparse:
        s += rng() % 40 == 0 ? other() : alphabet();
        break;
      case Noise::Dense:
        s += rng() % 2 == 0 ? other() : alphabet();
        break;
      case Noise::WithZeros: {
        const unsigned r = rng() % 200;
        s += r == 0 ? '\0' : r < 8 ? other() : alphabet();
        break;
      }
      case Noise::Joined: {
        // Padded pieces run together, as in QQ==QUJD, with line breaks now and then.
        const unsigned r = rng() % 30;
        s += r == 0   ? std::string("==")
             : r == 1 ? std::string("=")
             : r == 2 ? std::string("\r\n")
                      : std::string(1, alphabet());
        break;
      }
    }
  }
  s.resize(length);
  return s;
}

class Base64SimdTest : public testing::TestWithParam<const Variant*> {
 protected:
  void TearDown() override { base64::Kernels().Force(""); }
};

std::vector<const Variant*> SimdKernels() {
  std::vector<const Variant*> kernels = base64::Kernels().Supported();
  kernels.erase(kernels.begin());
  return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64SimdTest, testing::ValuesIn(SimdKernels()), VariantLabel);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Base64SimdTest);

TEST_P(Base64SimdTest, EncodeMatchesScalar) {
  std::mt19937 rng(1234);
  for (std::size_t n = 0; n <= 1024; ++n) {
    const std::size_t offset = rng() % 64;
    // Exactly n bytes at the end of their allocation.
    std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[offset + n]);
    std::uint8_t* in = storage.get() + offset;
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(rng());

    const std::int32_t required = Base64RequiredLength(static_cast<std::int32_t>(n));
    std::string expected(static_cast<std::size_t>(required) + 16, kGuard);
    std::string actual = expected;
    std::int32_t length = required + 16;
    ASSERT_TRUE(base64::Kernels().Force("scalar"));
    ASSERT_TRUE(Base64EncodeBytes(in, static_cast<std::int32_t>(n), expected.data(), &length));
    length = required + 16;
    ASSERT_TRUE(base64::Kernels().Force(GetParam()->name));
    ASSERT_TRUE(Base64EncodeBytes(in, static_cast<std::int32_t>(n), actual.data(), &length));
    ASSERT_EQ(length, required);
    ASSERT_EQ(actual, expected) << "n = " << n << ", offset " << offset;
  }
}

// The text for a failure message: its length and its first 80 bytes.
std::string Describe(const std::string& text, std::int32_t capacity) {
  return testing::PrintToString(text.substr(0, 80)) + (text.size() > 80 ? "..." : "") + " (" +
         std::to_string(text.size()) + " bytes), capacity " + std::to_string(capacity);
}

void ExpectDecodeMatchesScalar(const Variant* kernel, const std::string& text,
                               std::int32_t capacity, std::size_t offset,
                               std::size_t outOffset = 0) {
  ASSERT_TRUE(base64::Kernels().Force("scalar"));
  const Decoded expected = Decode(text, capacity, offset, outOffset);
  ASSERT_TRUE(base64::Kernels().Force(kernel->name));
  const Decoded actual = Decode(text, capacity, offset, outOffset);
  ASSERT_EQ(actual.count, expected.count) << Describe(text, capacity);
  ASSERT_EQ(actual.success, expected.success) << Describe(text, capacity);
  ASSERT_TRUE(actual.output == expected.output)
      << "output differs at byte "
      << std::mismatch(actual.output.begin(), actual.output.end(), expected.output.begin()).first -
             actual.output.begin()
      << " of " << actual.output.size() << " for " << Describe(text, capacity);
}

TEST_P(Base64SimdTest, DecodeMatchesScalar) {
  std::mt19937 rng(99);
  for (Noise noise : {Noise::Clean, Noise::Wrapped, Noise::Sparse, Noise::Dense, Noise::WithZeros,
                      Noise::Joined}) {
    SCOPED_TRACE(static_cast<int>(noise));
    for (std::size_t n = 0; n <= 1024; ++n) {
      const std::string text = RandomText(rng, n, noise);
      const std::int32_t full = static_cast<std::int32_t>(n);
      ExpectDecodeMatchesScalar(GetParam(), text, full, rng() % 64);
      // A capacity short of what the text needs (or, for small n, anything up to n).
      const std::int32_t needed = static_cast<std::int32_t>(n * 3 / 4);
      const std::int32_t short_cap =
          needed == 0 ? 0 : static_cast<std::int32_t>(rng() % static_cast<unsigned>(needed + 1));
      ExpectDecodeMatchesScalar(GetParam(), text, short_cap, rng() % 64);
      if (HasFatalFailure()) return;
    }
  }
}

// Long texts keep values pending across many blocks and hit the capacity deep inside.
TEST_P(Base64SimdTest, DecodeMatchesScalarOnLongTexts) {
  std::mt19937 rng(5);
  for (Noise noise : {Noise::Clean, Noise::Wrapped, Noise::Sparse, Noise::Dense, Noise::WithZeros,
                      Noise::Joined}) {
    for (int round = 0; round < 4; ++round) {
      const std::size_t n = 20'000 + rng() % 50'000;
      const std::string text = RandomText(rng, n, noise);
      ExpectDecodeMatchesScalar(GetParam(), text, static_cast<std::int32_t>(n), rng() % 64);
      ExpectDecodeMatchesScalar(GetParam(), text, static_cast<std::int32_t>(rng() % (n * 3 / 4)),
                                rng() % 64);
      if (HasFatalFailure()) return;
    }
  }
}

// The SIMD decoders settle the length and the capacity before a run of clean blocks: every
// capacity from none to more than enough, over texts whose runs end at block edges, that carry
// pending values into a run (one skipped byte early on), or that skip bytes all along.
TEST_P(Base64SimdTest, DecodeMatchesScalarAtEveryCapacity) {
  std::mt19937 rng(31);
  std::string clean = RandomText(rng, 64 * 9 + 32, Noise::Clean);
  std::string shifted = clean;
  shifted.insert(5, 1, '*');
  std::string tail = clean;
  tail.insert(tail.size() - 3, 1, '\n');
  const std::string wrapped = RandomText(rng, 64 * 9 + 17, Noise::Wrapped);
  const std::string* const texts[] = {&clean, &shifted, &tail, &wrapped};
  for (const std::string* text : texts) {
    const std::int32_t needed = static_cast<std::int32_t>(text->size() * 3 / 4);
    for (std::int32_t capacity = 0; capacity <= needed + 2; ++capacity) {
      ExpectDecodeMatchesScalar(GetParam(), *text, capacity, 0);
      if (HasFatalFailure()) return;
    }
  }
}

// A byte outside the alphabet at every offset of the first block and of the last four blocks
// (the last full block, and the last group of four that the clean run tests together), in texts
// long enough that the decoders align their loads, starting at every offset of a 64-byte line.
TEST_P(Base64SimdTest, StrayByteAtEveryOffsetOfTheEdgeBlocks) {
  std::mt19937 rng(8);
  static constexpr char kStrays[] = {'*', '\n', '=', '\0', '\x80'};
  for (std::size_t length : {std::size_t{256}, std::size_t{64 * 5 + 40}, std::size_t{20'000}}) {
    const std::string clean = RandomText(rng, length, Noise::Clean);
    const std::int32_t capacity = static_cast<std::int32_t>(length);
    std::vector<std::size_t> positions;
    for (std::size_t p = 0; p < 64; ++p) positions.push_back(p);
    for (std::size_t p = length / 64 * 64 - 256; p < length; ++p) positions.push_back(p);
    for (std::size_t p : positions) {
      std::string text = clean;
      text[p] = kStrays[p % std::size(kStrays)];
      ExpectDecodeMatchesScalar(GetParam(), text, capacity, p % 64);
      // Just short of what the text needs: the last groups do not fit.
      ExpectDecodeMatchesScalar(GetParam(), text, capacity * 3 / 4 - 2, (p + 17) % 64);
      if (HasFatalFailure()) return;
    }
  }
}

// A short run of bytes to skip (a line break, a zero byte inside or at the start of a group, two
// breaks close together) at every position of a 128-byte window and of the last 40 bytes, in texts
// whose values are pending when the run comes (a byte skipped early on shifts every later block),
// and a second run at every distance after the first within the same 64 bytes.
TEST_P(Base64SimdTest, ShortRunAtEveryPositionOfAPairOfBlocks) {
  std::mt19937 rng(12);
  static const std::string kRuns[] = {"\n",   "\r\n",      " \t\n", "\n\0", std::string(1, '\0'),
                                      "====", "\r\n\r\n\r"};
  std::string clean = RandomText(rng, 64 * 12, Noise::Clean);
  for (std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    std::string base = clean;
    base.insert(7, shift, '*');
    std::vector<std::size_t> positions;
    for (std::size_t p = 256; p < 256 + 128; ++p) positions.push_back(p);
    for (std::size_t p = base.size() - 40; p <= base.size(); ++p) positions.push_back(p);
    for (const std::string& run : kRuns) {
      for (std::size_t p : positions) {
        std::string text = base;
        text.insert(p, run);
        const std::int32_t capacity = static_cast<std::int32_t>(text.size());
        ExpectDecodeMatchesScalar(GetParam(), text, capacity, p % 64);
        ExpectDecodeMatchesScalar(GetParam(), text, capacity * 3 / 4 - 40, 0);
        for (std::size_t gap = 1; gap < 64 && p % 16 == shift && p + gap < base.size(); ++gap) {
          std::string twice = text;
          twice.insert(p + run.size() + gap, "\r\n");
          ExpectDecodeMatchesScalar(GetParam(), twice, capacity + 2, 0);
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A zero byte at every place of the last bytes that follow the whole blocks, with alphabet
// characters before it (where it starts a group and ends the text, or falls inside one), and
// with a byte to skip just before it or at the start of those last bytes.
TEST_P(Base64SimdTest, ZeroByteInTheLastBytes) {
  std::mt19937 rng(21);
  const std::string clean = RandomText(rng, 32 * 6 + 31, Noise::Clean);
  for (std::size_t tail = 1; tail < 32; ++tail) {
    for (std::size_t at = 0; at < tail; ++at) {
      for (int variant = 0; variant < 3; ++variant) {
        std::string text = clean.substr(0, 32 * 6 + tail);
        text[32 * 6 + at] = '\0';
        if (variant == 1 && at > 0) text[32 * 6 + at - 1] = '\n';
        if (variant == 2) text[32 * 6 - 1] = '=';
        const std::int32_t capacity = static_cast<std::int32_t>(text.size());
        ExpectDecodeMatchesScalar(GetParam(), text, capacity, at);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Text and output each end exactly at a page that cannot be read or written: a decoder that
// reads a byte past the text or writes one past the capacity faults here, sanitizers or not.
TEST_P(Base64SimdTest, EndsAtAPageBoundary) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t span = 4 * page;
  auto guarded = [&] {
    void* base =
        mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    EXPECT_EQ(mprotect(static_cast<char*>(base) + span, page, PROT_NONE), 0);
    return static_cast<char*>(base);
  };
  char* const textPage = guarded();
  char* const outPage = guarded();
  std::mt19937 rng(4);
  for (Noise noise : {Noise::Clean, Noise::Wrapped, Noise::Dense}) {
    for (std::size_t length = 1; length <= span; length += length < 300 ? 1 : 509) {
      const std::string text = RandomText(rng, length, noise);
      char* const in = textPage + span - length;
      std::memcpy(in, text.data(), length);
      ASSERT_TRUE(base64::Kernels().Force("scalar"));
      std::vector<std::uint8_t> expected(length);
      const Base64DecodeResult want =
          Base64DecodeText(in, static_cast<std::int32_t>(length), expected.data(),
                           static_cast<std::int32_t>(length));
      ASSERT_TRUE(base64::Kernels().Force(GetParam()->name));
      // The capacity exactly the decoded count, ending at the guard page.
      auto* const out = reinterpret_cast<std::uint8_t*>(outPage + span) - want.count;
      const Base64DecodeResult got =
          Base64DecodeText(in, static_cast<std::int32_t>(length), out, want.count);
      ASSERT_EQ(got.count, want.count) << "length " << length;
      ASSERT_TRUE(got.success) << "length " << length;
      ASSERT_EQ(std::memcmp(out, expected.data(), static_cast<std::size_t>(want.count)), 0)
          << "length " << length;
    }
  }
  munmap(textPage, span + page);
  munmap(outPage, span + page);
}

// n bytes from rng.
Bytes RandomBytes(std::size_t n, std::mt19937& rng) {
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// The bytes' Base64 from the scalar kernel, which the others are held to.
std::string ScalarBase64(const Bytes& bytes) {
  EXPECT_TRUE(base64::Kernels().Force("scalar"));
  return Encode(bytes);
}

// Buffers far larger than the caches, where the decoders read in aligned loads: every alignment
// of the input and of the output must give the same characters and bytes as the scalar kernel.
TEST_P(Base64SimdTest, LargeBuffersMatchScalar) {
  const std::size_t n = (std::size_t{8} << 20) + 1'000'003;
  std::mt19937 rng(77);
  const Bytes bytes = RandomBytes(n, rng);
  const std::string expected = ScalarBase64(bytes);
  const auto required = static_cast<std::int32_t>(expected.size());
  std::int32_t length = required;
  ASSERT_TRUE(base64::Kernels().Force(GetParam()->name));
  for (std::size_t offset : {0, 1, 4, 16, 60}) {
    std::string actual(offset + static_cast<std::size_t>(required) + 16, kGuard);
    length = required + 16;
    ASSERT_TRUE(Base64EncodeBytes(bytes.data(), static_cast<std::int32_t>(n),
                                  actual.data() + offset, &length));
    EXPECT_EQ(actual.substr(0, offset), std::string(offset, kGuard));
    EXPECT_TRUE(actual.compare(offset, static_cast<std::size_t>(required), expected) == 0)
        << "offset " << offset;
    EXPECT_EQ(actual.substr(offset + static_cast<std::size_t>(required)), std::string(16, kGuard));
  }

  // Clean text with now and then a line break, a stray byte, "=" or a zero byte inside a group
  // (after a space, so never at the start of one), so that streamed runs, single blocks and
  // gathered blocks alternate. A copy of the clean text ends at a zero byte between two groups.
  std::string text = expected;
  for (std::size_t pos = 1000; pos < text.size(); pos += 1 + rng() % 200'000) {
    static constexpr std::string_view kInserts[] = {"\r\n", "*", "==", std::string_view(" \0", 2)};
    text.insert(pos, kInserts[rng() % 4]);
  }
  std::string ended = expected;
  ended.insert(ended.size() / 16 * 12, 1, '\0');
  for (std::size_t offset : {0, 3, 16, 48}) {
    const std::int32_t full = static_cast<std::int32_t>(text.size());
    ExpectDecodeMatchesScalar(GetParam(), text, full, offset, offset);
    ExpectDecodeMatchesScalar(GetParam(), text, static_cast<std::int32_t>(n - 5000), offset,
                              offset);
    ExpectDecodeMatchesScalar(GetParam(), expected, full, offset, offset + 1);
    ExpectDecodeMatchesScalar(GetParam(), ended, full, offset, offset);
  }
}

// Inputs of some tens of megabytes, whose output the encoders stream past the caches in aligned
// stores: at every output address, aligned or not (down to odd ones), the same characters as the
// scalar kernel, and nothing written before or after them.
TEST_P(Base64SimdTest, EncodesHugeInputsAtEveryOutputAlignment) {
  const std::size_t n = (std::size_t{24} << 20) + 7;
  std::mt19937 rng(91);
  const Bytes bytes = RandomBytes(n, rng);
  const std::string expected = ScalarBase64(bytes);
  const auto required = static_cast<std::int32_t>(expected.size());
  std::int32_t length = required;
  ASSERT_TRUE(base64::Kernels().Force(GetParam()->name));
  // Allocated 64-byte aligned, so that each offset is the address modulo 64.
  const std::size_t span = 64 + static_cast<std::size_t>(required) + 64;
  std::unique_ptr<char, decltype(&std::free)> storage(
      static_cast<char*>(std::aligned_alloc(64, (span + 63) / 64 * 64)), &std::free);
  ASSERT_NE(storage, nullptr);
  for (std::size_t offset : {0, 1, 3, 4, 8, 20, 28, 32, 44, 60}) {
    std::memset(storage.get(), kGuard, span);
    char* const out = storage.get() + offset;
    length = required;
    ASSERT_TRUE(Base64EncodeBytes(bytes.data(), static_cast<std::int32_t>(n), out, &length));
    EXPECT_EQ(std::string(storage.get(), offset), std::string(offset, kGuard));
    EXPECT_TRUE(std::string_view(out, static_cast<std::size_t>(required)) == expected)
        << "offset " << offset;
    EXPECT_EQ(std::string(out + required, span - offset - static_cast<std::size_t>(required)),
              std::string(span - offset - static_cast<std::size_t>(required), kGuard));
  }
}

}  // namespace

}  // namespace vellum::test
