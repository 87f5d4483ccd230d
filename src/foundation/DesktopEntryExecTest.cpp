#include "foundation/DesktopEntryExec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntryExecTest, PathsAreQuotedAndEscapedAsDesktopEntriesRequire) {
  struct Case {
    std::string_view path;
    std::string_view argument;
  };
  const Case cases[] = {
      {"/usr/bin/tavrin", "/usr/bin/tavrin"},
      {"/opt/Tavrin App/tavrin", R"("/opt/Tavrin App/tavrin")"},
      {"/opt/a\"b/tavrin", R"("/opt/a\\"b/tavrin")"},
      {"/opt/$HOME/tavrin", R"("/opt/\\$HOME/tavrin")"},
      {"/opt/a\\b/tavrin", R"("/opt/a\\\\b/tavrin")"},
      {"/opt/100%/tavrin", "/opt/100%%/tavrin"},
      {"/opt/it's/tavrin", R"("/opt/it's/tavrin")"},
      {"/opt/a`b`/tavrin", R"("/opt/a\\`b\\`/tavrin")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.path), c.argument) << c.path;
}

TEST(DesktopEntryExecTest, AReplacedProgramIsNamedByItsPathNeverAsDeleted) {
  const fs::path folder = testsupport::processSandbox() / "desktop-entry-exec";
  fs::remove_all(folder);
  fs::create_directories(folder);
  EXPECT_EQ(launchableProgramPath("/usr/bin/tavrin"), fs::path("/usr/bin/tavrin"));
  EXPECT_EQ(launchableProgramPath(folder / "tavrin (deleted)"), std::nullopt) << "nothing there any more";
  std::ofstream(folder / "tavrin") << "program";
  EXPECT_EQ(launchableProgramPath(folder / "tavrin (deleted)"), folder / "tavrin");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::foundation
