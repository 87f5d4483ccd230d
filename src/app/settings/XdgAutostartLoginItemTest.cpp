#include "app/settings/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "foundation/AtomicFile.h"

namespace tavrin::app {
namespace {

class XdgAutostartLoginItemTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string entryText() {
    std::ifstream in(item.entryPath());
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tavrin-autostart-" + std::to_string(::getpid()));
  XdgAutostartLoginItem item{root / "autostart", "/opt/Tavrin App/tavrin"};
};

TEST_F(XdgAutostartLoginItemTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt) {
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  item.registerItem();
  EXPECT_EQ(item.status(), LoginItem::Status::enabled);
  EXPECT_EQ(entryText(),
            "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=\"/opt/Tavrin App/tavrin\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  item.unregisterItem();
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  EXPECT_NO_THROW(item.unregisterItem());
}

TEST_F(XdgAutostartLoginItemTest, AnEntryHiddenByTheUserIsNotEnabled) {
  std::filesystem::create_directories(root / "autostart");
  foundation::writeFileAtomically(item.entryPath(), "[Desktop Entry]\nExec=tavrin\nHidden=true\n");
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST_F(XdgAutostartLoginItemTest, AFolderThatCannotBeWrittenFailsTheRegistration) {
  std::filesystem::create_directories(root);
  foundation::writeFileAtomically(root / "autostart", "a file where the folder should be");
  EXPECT_THROW(item.registerItem(), LoginItemError);
}

}  // namespace
}  // namespace tavrin::app
