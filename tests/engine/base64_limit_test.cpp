// The largest byte count the encoder accepts, 536,870,911, and the smallest it refuses, 2^29, with
// real buffers of that size, on every kernel this machine supports. Slow and memory-hungry
// (about 1.3 GB), so it runs apart from the other engine tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "engine/kernels/families.h"
#include "platform/sys/exception.h"
#include "tests/support/kernels.h"

namespace vellum::test {

namespace {

constexpr std::int32_t kLargest = 536'870'911;
constexpr std::int32_t kRefused = 536'870'912;
constexpr std::int32_t kLargestLength = 715'827'884;
constexpr char kGuard = '\x9A';

class Base64LimitTest : public VariantTest<base64::Kernels> {
 protected:
  static void SetUpTestSuite() {
    // "abc" repeated encodes to "YWJj" repeated, so every character of the output can be checked.
    input_.reset(new std::uint8_t[kRefused]);
    for (std::int32_t i = 0; i < kRefused; ++i) input_[i] = static_cast<std::uint8_t>("abc"[i % 3]);
    output_.reset(new char[kLargestLength + 16]);
  }
  static void TearDownTestSuite() {
    input_.reset();
    output_.reset();
  }

  static std::unique_ptr<std::uint8_t[]> input_;
  static std::unique_ptr<char[]> output_;
};

std::unique_ptr<std::uint8_t[]> Base64LimitTest::input_;
std::unique_ptr<char[]> Base64LimitTest::output_;

INSTANTIATE_TEST_SUITE_P(Kernels, Base64LimitTest, VariantsOf(base64::Kernels()), VariantLabel);

TEST_P(Base64LimitTest, EncodesTheLargestCount) {
  char* out = output_.get();
  std::memset(out, kGuard, kLargestLength + 16);
  std::int32_t length = kLargestLength + 16;
  ASSERT_EQ(Base64RequiredLength(kLargest), kLargestLength);
  ASSERT_TRUE(Base64EncodeBytes(input_.get(), kLargest, out, &length));
  ASSERT_EQ(length, kLargestLength);
  // 536,870,911 = 3 * 178,956,970 + 1: whole groups of "abc", then "a" alone.
  std::int64_t mismatches = 0;
  for (std::int32_t i = 0; i < kLargestLength - 4; i += 4)
    mismatches += std::memcmp(out + i, "YWJj", 4) != 0;
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(std::string(out + kLargestLength - 8, 8), "YWJjYQ==");
  EXPECT_EQ(std::string(out + kLargestLength, 16), std::string(16, kGuard));
}

TEST_P(Base64LimitTest, RefusesTwoToThe29BeforeWriting) {
  char* out = output_.get();
  std::memset(out, kGuard, kLargestLength + 16);
  std::int32_t length = kLargestLength + 16;
  try {
    Base64EncodeBytes(input_.get(), kRefused, out, &length);
    ADD_FAILURE() << "no failure raised";
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, E_FAIL);
  }
  EXPECT_EQ(length, kLargestLength + 16);
  std::int64_t written = 0;
  for (std::int32_t i = 0; i < kLargestLength + 16; ++i) written += out[i] != kGuard;
  EXPECT_EQ(written, 0);
}

}  // namespace

}  // namespace vellum::test
