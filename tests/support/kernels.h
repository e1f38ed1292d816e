// Kernel variants as test parameters: every variant of a family that this machine runs.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sys/kernels.h"

namespace vellum::kernels {

// A variant as test output shows it: by its name.
inline void PrintTo(const Variant* variant, std::ostream* os) { *os << variant->name; }

}  // namespace vellum::kernels

namespace vellum::test {

using kernels::Family;
using kernels::Variant;

inline auto VariantsOf(const Family& family) { return testing::ValuesIn(family.Supported()); }

inline std::string VariantLabel(const testing::TestParamInfo<const Variant*>& info) {
  return info.param->name;
}

// A test run on each variant of a family in turn: each test forces its variant, and the family
// chooses again afterwards.
template <Family& (*family)()>
class VariantTest : public testing::TestWithParam<const Variant*> {
 protected:
  void SetUp() override { ASSERT_TRUE(family().Force(GetParam()->name)); }
  void TearDown() override { family().Force(""); }
};

}  // namespace vellum::test
