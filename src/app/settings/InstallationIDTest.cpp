#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/settings/InstallationID.h"
#include "app/AppState.h"

namespace tavrin::app {
namespace {

TEST(InstallationIDTest, BlankOrMissingIsReplacedByAStoredLowerCaseUuid) {
  foundation::InMemoryUserDefaults defaults;
  foundation::SeededRandomSource random(7);
  for (const char* stored : {"", "   ", "\n\t"}) {
    defaults.setString(kInstallationIDKey, stored);
    const std::string id = loadOrCreateInstallationID(defaults, random);
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    EXPECT_EQ(defaults.string(kInstallationIDKey), id);
    EXPECT_EQ(loadOrCreateInstallationID(defaults, random), id);
  }
  defaults.setString(kInstallationIDKey, "  kept-as-stored ");
  EXPECT_EQ(loadOrCreateInstallationID(defaults, random), "  kept-as-stored ");
}

TEST(InstallationIDTest, PreviewHostOnlyWhenTheVariableIsExactlyOne) {
  struct Case {
    const char* value;
    bool expected;
  };
  for (const Case c : {Case{"1", true}, Case{"true", false}, Case{"0", false}, Case{"11", false}}) {
    setenv("XCODE_RUNNING_FOR_PREVIEWS", c.value, 1);
    EXPECT_EQ(isRunningForPreviews(), c.expected) << c.value;
  }
  unsetenv("XCODE_RUNNING_FOR_PREVIEWS");
  EXPECT_FALSE(isRunningForPreviews());
}

}  // namespace
}  // namespace tavrin::app
