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

// Runs a family on one variant for the life of the object, then lets it choose again.
class ForcedVariant {
 public:
  ForcedVariant(Family& family, const char* name) : m_family(family) {
    m_forced = m_family.Force(name);
    EXPECT_TRUE(m_forced) << "variant " << name;
  }
  ~ForcedVariant() { m_family.Force(""); }
  ForcedVariant(const ForcedVariant&) = delete;
  ForcedVariant& operator=(const ForcedVariant&) = delete;
  explicit operator bool() const { return m_forced; }

 private:
  Family& m_family;
  bool m_forced = false;
};

}  // namespace vellum::test
