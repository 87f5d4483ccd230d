#include "foundation/UpdateManager.h"

#include <gtest/gtest.h>

namespace tavrin::foundation {
namespace {

TEST(UpdateManagerTest, DecisionsFollowTheLaunch) {
  struct Case {
    const char* run;
    UpdateManager::LaunchFacts facts;
    bool hasController, updaterStarted;
  };
  const Case cases[] = {
      {"launch not allowed", {false, false, std::nullopt, "/usr/bin/tavrin"}, false, false},
      {"test runner", {true, true, std::nullopt, "/usr/bin/tavrin"}, false, false},
      {"preview host", {true, false, "1", "/usr/bin/tavrin"}, false, false},
      {"previews variable not 1", {true, false, "true", "/usr/bin/tavrin"}, true, true},
      {"development build", {true, false, std::nullopt, "/home/u/DerivedData/Tavrin/tavrin"}, true, false},
      {"any other launch", {true, false, std::nullopt, "/usr/bin/tavrin"}, true, true},
  };
  for (const auto& c : cases) {
    const UpdateManager manager(c.facts);
    EXPECT_EQ(manager.hasController(), c.hasController) << c.run;
    EXPECT_EQ(manager.updaterStarted(), c.updaterStarted) << c.run;
    EXPECT_FALSE(manager.canCheckForUpdates()) << c.run;
  }
}

TEST(UpdateManagerTest, ThisProcessIsATestRunner) {
  const UpdateManager manager(true);
  EXPECT_FALSE(manager.hasController());
  EXPECT_FALSE(manager.updaterStarted());
}

}  // namespace
}  // namespace tavrin::foundation
