#include "insertion/PasteSurfacePolicyStore.h"

#include <gtest/gtest.h>

namespace tavrin::insertion {
namespace {

constexpr std::string_view kKey = "pasteSurfacePolicyStore";

class PasteSurfacePolicyStoreTest : public ::testing::Test {
 protected:
  foundation::InMemoryUserDefaults defaults;
  PasteSurfacePolicyStore store{defaults, std::string(kKey)};
  SurfaceSignature surface{"org.example.Mail", "email", "shortPlainText", "text", "unknown", true, true};

  void storeText(std::string_view text) {
    defaults.setData(kKey, foundation::UserDefaultsData(text.begin(), text.end()));
  }
  foundation::Json stored() {
    auto data = defaults.data(kKey);
    return foundation::Json::parse(std::string(data->begin(), data->end()));
  }
};

TEST_F(PasteSurfacePolicyStoreTest, LookupOfUnknownSurfaceWritesNothing) {
  EXPECT_EQ(store.lookup(surface), SurfacePolicyRecord{});
  EXPECT_FALSE(defaults.contains(kKey));
}

TEST_F(PasteSurfacePolicyStoreTest, StreakGrowsAndResets) {
  EXPECT_EQ(store.recordHardFailure(surface).hardFailureStreak, 1);
  EXPECT_EQ(store.recordHardFailure(surface).hardFailureStreak, 2);
  EXPECT_EQ(store.lookup(surface).hardFailureStreak, 2);
  EXPECT_EQ(store.resetHardFailures(surface), SurfacePolicyRecord{});
  EXPECT_EQ(stored()[surface.canonicalKey()]["hardFailureStreak"], 0);
}

TEST_F(PasteSurfacePolicyStoreTest, StrictRetainSurvivesFailuresUntilReset) {
  storeText(R"({")" + surface.canonicalKey() + R"(":{"policy":"strictRetain","hardFailureStreak":3}})");
  EXPECT_EQ(store.recordHardFailure(surface), (SurfacePolicyRecord{SurfaceRestorePolicy::strictRetain, 4}));
  EXPECT_EQ(store.resetHardFailures(surface), SurfacePolicyRecord{});
}

TEST_F(PasteSurfacePolicyStoreTest, UnreadableStoreReadsEmptyAndIsReplaced) {
  for (std::string_view bad :
       {std::string_view("{not json"),
        std::string_view(R"({"a":{"policy":"lenient","hardFailureStreak":1}})"),
        std::string_view(R"({"a":{"policy":"strictRetain","hardFailureStreak":1.5}})")}) {
    storeText(bad);
    EXPECT_EQ(store.lookup(surface), SurfacePolicyRecord{}) << bad;
    EXPECT_EQ(store.recordHardFailure(surface).hardFailureStreak, 1) << bad;
    foundation::Json object = stored();
    EXPECT_EQ(object.size(), 1u) << bad;
    EXPECT_EQ(object[surface.canonicalKey()]["policy"], "optimisticDelayedRestore");
  }
}

TEST_F(PasteSurfacePolicyStoreTest, SurfacesDifferingInShapeKeepSeparateStreaks) {
  SurfaceSignature otherSubrole = surface;
  otherSubrole.subrole = "search";
  SurfaceSignature noValue = surface;
  noValue.hasValueAttribute = false;
  store.recordHardFailure(surface);
  store.recordHardFailure(otherSubrole);
  store.recordHardFailure(otherSubrole);
  EXPECT_EQ(store.lookup(surface).hardFailureStreak, 1);
  EXPECT_EQ(store.lookup(otherSubrole).hardFailureStreak, 2);
  EXPECT_EQ(store.lookup(noValue).hardFailureStreak, 0);
}

}  // namespace
}  // namespace tavrin::insertion
