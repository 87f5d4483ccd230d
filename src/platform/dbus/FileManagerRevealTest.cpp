#include "platform/dbus/FileManagerReveal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dbus/DBusConnection.h"
#include "testsupport/Command.h"

namespace tavrin::platform::dbus {
namespace {
using namespace std::chrono_literals;

TEST(FileManagerRevealURITest, EveryByteButThePathsPlainOnesIsEscaped) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/home/ana/Downloads/tavrin-export.zip", "file:///home/ana/Downloads/tavrin-export.zip"},
      {"/tmp/a b/c~d_e.f", "file:///tmp/a%20b/c~d_e.f"},
      {"/tmp/\xC3\xBC?#%&+;.zip", "file:///tmp/%C3%BC%3F%23%25%26%2B%3B.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileManagerReveal::fileURI(c.path), c.uri) << c.path;
}

TEST(FileManagerRevealURITest, WithoutABusTheFolderOpensAtOnce) {
  std::vector<std::filesystem::path> opened;
  FileManagerReveal reveal(nullptr, [&](const std::filesystem::path& folder) { opened.push_back(folder); });
  reveal.reveal("/tmp/exports/tavrin.zip");
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/tmp/exports"});
}

// A file manager of the test's own on the private session bus of scripts/with-desktop.
class FileManagerRevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVRIN_DESKTOP")) {
      if (std::getenv("CI")) FAIL() << "CI must run these tests on a private session bus";
      GTEST_SKIP() << "no private session bus (run under scripts/with-desktop)";
    }
    bus = DBusConnection::open(BusKind::session);
    reveal = std::make_unique<FileManagerReveal>(bus, [this](const std::filesystem::path& folder) {
      std::lock_guard lock(mutex);
      opened.push_back(folder);
    });
  }

  void startFileManager(const std::string& parameters) {
    fileManager = std::make_unique<testsupport::BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                 TAVRIN_FILE_MANAGER_MOCK, "--parameters", parameters});
    ASSERT_TRUE(eventually([&] { return bus->nameOwner(FileManagerReveal::kName, 1s).has_value(); }))
        << "the file manager mock did not start";
  }

  static std::string recordedCalls() {
    return testsupport::runCommand(
               "gdbus call --session --dest org.freedesktop.FileManager1 --object-path "
               "/org/freedesktop/FileManager1 --method org.freedesktop.DBus.Mock.GetMethodCalls ShowItems")
        .output;
  }

  template <class Predicate>
  static bool eventually(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Lets the connection's thread handle what it has received.
  void drainBus() {
    for (int turn = 0; turn < 2; ++turn) {
      std::promise<void> ran;
      bus->post([&ran] { ran.set_value(); });
      ran.get_future().wait();
    }
  }

  std::vector<std::filesystem::path> openedFolders() {
    std::lock_guard lock(mutex);
    return opened;
  }

  std::shared_ptr<DBusConnection> bus;
  std::unique_ptr<FileManagerReveal> reveal;
  std::unique_ptr<testsupport::BackgroundProcess> fileManager;
  std::mutex mutex;
  std::vector<std::filesystem::path> opened;  // guarded by mutex
};

TEST_F(FileManagerRevealTest, TheFileManagerIsAskedToShowTheFileAndNoFolderOpens) {
  startFileManager("{}");
  reveal->reveal("/tmp/tavrin exports/tavrin-debug.zip");
  EXPECT_TRUE(eventually([] {
    return recordedCalls().find("<['file:///tmp/tavrin%20exports/tavrin-debug.zip']>, <''>") !=
           std::string::npos;
  })) << recordedCalls();
  drainBus();
  EXPECT_TRUE(openedFolders().empty());
}

TEST_F(FileManagerRevealTest, WithoutAFileManagerOrWhenItFailsTheFolderOpens) {
  struct Case {
    const char* fileManagerParameters;  // none: nothing owns the name
  };
  for (const Case& c : {Case{nullptr}, Case{R"({"fail": true})"}}) {
    SCOPED_TRACE(c.fileManagerParameters ? c.fileManagerParameters : "no file manager");
    if (c.fileManagerParameters) startFileManager(c.fileManagerParameters);
    reveal->reveal("/tmp/exports/tavrin-debug.zip");
    EXPECT_TRUE(eventually([&] { return !openedFolders().empty(); }));
    EXPECT_EQ(openedFolders(), std::vector<std::filesystem::path>{"/tmp/exports"});
    std::lock_guard lock(mutex);
    opened.clear();
  }
}

}  // namespace
}  // namespace tavrin::platform::dbus
