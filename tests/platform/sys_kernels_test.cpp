// The kernel registry: which variants a processor runs, the choice at first use, forcing; and the
// families of the system services as they stand on this machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/kernels.h"
#include "platform/sys/textcount.h"
#include "platform/sys/utf.h"

namespace vellum::test {
namespace {

using namespace kernels;

// Tables are opaque to the registry: any distinct addresses do.
constexpr int kTables[4] = {};

constexpr Variant kMadeUp[] = {
    {"scalar", 0, &kTables[0]},
    {"wide", kAvx2 | kPopcnt, &kTables[1]},
    {"wider", kAvx512F | kAvx512Bw, &kTables[2]},
    {"odd", kBmi2, &kTables[3]},
};

FeatureSet g_offered = 0;
FeatureSet Offered() { return g_offered; }

std::vector<std::string> Names(const std::vector<const Variant*>& variants) {
  std::vector<std::string> names;
  for (const Variant* v : variants) names.emplace_back(v->name);
  return names;
}

TEST(KernelFamily, RunsWhatTheProcessorOffersAndChoosesTheLastOfIt) {
  struct Case {
    FeatureSet offered;
    std::vector<std::string> supported;
  };
  const Case cases[] = {
      {0, {"scalar"}},
      {kAvx2, {"scalar"}},  // every feature a variant needs, not some
      {kAvx2 | kPopcnt, {"scalar", "wide"}},
      {kAvx2 | kPopcnt | kAvx512F | kAvx512Bw, {"scalar", "wide", "wider"}},
      {kAvx512F | kAvx512Bw | kBmi2, {"scalar", "wider", "odd"}},
  };
  for (const Case& c : cases) {
    g_offered = c.offered;
    Family family(kMadeUp, Offered);
    EXPECT_EQ(Names(family.Supported()), c.supported) << c.offered;
    EXPECT_EQ(family.Best().name, c.supported.back()) << c.offered;
    EXPECT_EQ(&family.Active(), &family.Best()) << c.offered;
  }
}

TEST(KernelFamily, ForcingSelectsWhatRunsHereAndNothingElse) {
  g_offered = kAvx2 | kPopcnt;
  Family family(kMadeUp, Offered);
  EXPECT_STREQ(family.Active().name, "wide");
  ASSERT_TRUE(family.Force("scalar"));
  EXPECT_STREQ(family.Active().name, "scalar");
  EXPECT_EQ(family.Active().table, &kTables[0]);
  EXPECT_FALSE(family.Force("wider"));  // not on this processor
  EXPECT_FALSE(family.Force("none"));   // not in the family
  EXPECT_STREQ(family.Active().name, "scalar");
  ASSERT_TRUE(family.Force(""));
  EXPECT_STREQ(family.Active().name, "wide");
}

TEST(KernelFamily, TheFirstVariantRunsEverywhere) {
  // Even a processor that lacks what the first variant claims to need runs it: it is the
  // fallback of the family.
  constexpr Variant kNeedy[] = {{"scalar", kSse2, &kTables[0]}};
  g_offered = 0;
  Family family(kNeedy, Offered);
  EXPECT_EQ(Names(family.Supported()), std::vector<std::string>{"scalar"});
  EXPECT_STREQ(family.Active().name, "scalar");
}

TEST(KernelFamily, TheSystemServicesFamiliesStartWithScalarAndChooseTheBest) {
  for (Family* family : {&utf::Kernels(), &textcount::Kernels()}) {
    const std::vector<const Variant*> supported = family->Supported();
    ASSERT_FALSE(supported.empty());
    EXPECT_STREQ(supported.front()->name, "scalar");
    ASSERT_TRUE(family->Force(""));
    EXPECT_EQ(&family->Active(), supported.back());
    for (const Variant* v : supported) EXPECT_EQ(v->needs & ~CpuFeatures(), 0u) << v->name;
  }
}

}  // namespace
}  // namespace vellum::test
