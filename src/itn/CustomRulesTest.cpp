#include "itn/CustomRules.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavrin::itn {
namespace {

class CustomRulesTest : public ::testing::Test {
 protected:
  void TearDown() override { clearCustomRules(); }
};

TEST_F(CustomRulesTest, SameSpokenFormReplacesTheWrittenForm) {
  addCustomRule("Tavrin", "TAVRIN");
  addCustomRule("tavrin", "Tavrin");
  EXPECT_EQ(customRuleCount(), 1u);
  EXPECT_EQ(lookupCustomRule(" TAVRIN "), "Tavrin");
}

TEST_F(CustomRulesTest, RemoveIgnoresCaseAndReportsWhetherSomethingWent) {
  addCustomRule("Open Door", "OpenDoor");
  EXPECT_TRUE(removeCustomRule("open DOOR"));
  EXPECT_FALSE(removeCustomRule("open door"));
  EXPECT_EQ(lookupCustomRule("open door"), std::nullopt);
}

TEST_F(CustomRulesTest, ClearEmptiesTheStoreAndLeavesItUsable) {
  clearCustomRules();
  addCustomRule("a", "b");
  addCustomRule("c", "d");
  clearCustomRules();
  EXPECT_EQ(customRuleCount(), 0u);
  addCustomRule("e", "f");
  EXPECT_EQ(lookupCustomRule("e"), "f");
}

TEST_F(CustomRulesTest, LowerCasesNonAsciiSpokenForms) {
  addCustomRule("ÉCOLE", "École");
  EXPECT_EQ(lookupCustomRule("école"), "École");
}

TEST_F(CustomRulesTest, ReadersAndWritersRunTogether) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        const std::string key = "rule " + std::to_string(t) + " " + std::to_string(i);
        addCustomRule(key, "x");
        EXPECT_EQ(lookupCustomRule(key), "x");
        EXPECT_TRUE(removeCustomRule(key));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(customRuleCount(), 0u);
}

}  // namespace
}  // namespace tavrin::itn
