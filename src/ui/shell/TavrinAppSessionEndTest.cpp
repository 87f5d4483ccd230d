// End-to-end tests of the built tavrin app (TavrinAppTest.h): every way the desktop session
// ends under the app is its own quit. The app runs on an X server, a window manager and a
// session bus of the test's own; the user adds a dictionary word while the settings disk is
// full; then the session ends: the X server goes, the X server and the app get SIGTERM at once
// as at a logout, the session bus goes, or the terminal hangs up. The app exits without a
// signal, having kept the word, and the next launch, with space, writes it.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/UnsavedChanges.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "testsupport/SmallDisk.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

namespace fs = std::filesystem;

enum class SessionEnd { xServerEnded, xServerAndAppTerminated, sessionBusEnded, hangUp };

std::string sessionEndName(const ::testing::TestParamInfo<SessionEnd>& info) {
  switch (info.param) {
    case SessionEnd::xServerEnded:
      return "TheXServerEnds";
    case SessionEnd::xServerAndAppTerminated:
      return "TheXServerAndTheAppGetSigtermAtOnce";
    case SessionEnd::sessionBusEnded:
      return "TheSessionBusEnds";
    case SessionEnd::hangUp:
      return "TheTerminalHangsUp";
  }
  return {};
}

// An X server, its window manager and a session bus of the test's own, which the test ends.
class OwnDesktopSession {
 public:
  explicit OwnDesktopSession(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    int number = 700 + static_cast<int>(::getpid() % 300);
    while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    display_ = ":" + std::to_string(number);
    xServer_ = foundation::ChildProcess::start(
        "/usr/bin/Xvfb", {display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
        {environment(), folder_ / "xvfb.log"});
    busAddress_ = "unix:path=" + (folder_ / "bus").string();
    bus_ = foundation::ChildProcess::start(
        "/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
        {environment(), folder_ / "bus.log"});
  }
  ~OwnDesktopSession() {
    for (auto* process : {&windowManager_, &bus_, &xServer_})
      if (*process) (*process)->signal(foundation::ProcessSignal::terminate);
  }
  OwnDesktopSession(const OwnDesktopSession&) = delete;
  OwnDesktopSession& operator=(const OwnDesktopSession&) = delete;

  // Waits until the X server answers, then starts the window manager and waits for it.
  bool start() {
    if (!waitForApp([&] { return onDisplay({"xprop", "-root"}).exitStatus == 0; })) return false;
    windowManager_ = foundation::ChildProcess::start("/usr/bin/openbox", {"--sm-disable"},
                                                     {environment(), folder_ / "openbox.log"});
    return waitForApp([&] {
      return onDisplay({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
                 std::string::npos &&
             fs::exists(folder_ / "bus");
    });
  }

  // What the app gets in place of the test's own desktop.
  std::vector<std::pair<std::string, std::string>> variables() const {
    return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
  }
  // Runs `command` (its program from PATH) on this display.
  foundation::ChildProcessOutcome onDisplay(const std::vector<std::string>& command) const {
    std::vector<std::string> arguments{"DISPLAY=" + display_};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return foundation::runAndCollect("/usr/bin/env", arguments);
  }
  void endXServer() { xServer_->signal(foundation::ProcessSignal::terminate); }
  void endBus() { bus_->signal(foundation::ProcessSignal::terminate); }

 private:
  std::vector<std::string> environment() const {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
      if (std::string(*entry).rfind("DISPLAY=", 0) != 0 &&
          std::string(*entry).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
        variables.emplace_back(*entry);
    variables.push_back("DISPLAY=" + display_);
    variables.push_back("HOME=" + folder_.string());
    if (!busAddress_.empty()) variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return variables;
  }

  fs::path folder_;
  std::string display_;
  std::string busAddress_;
  std::unique_ptr<foundation::ChildProcess> xServer_;
  std::unique_ptr<foundation::ChildProcess> bus_;
  std::unique_ptr<foundation::ChildProcess> windowManager_;
};

class TavrinAppSessionEndTest : public TavrinAppTest, public ::testing::WithParamInterface<SessionEnd> {
 protected:
  void TearDown() override {
    session.reset();
    configDisk.reset();  // before the home that holds its folder
    TavrinAppTest::TearDown();
    if (!runtime.empty()) fs::remove_all(desktopFolder());
  }
  fs::path desktopFolder() const { return runtime.string() + "-desktop"; }

  std::string settingsOnDisk() const {
    std::ifstream file(home / ".config/tavrin/com.quorral.tavrin.json");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The user opens Dictionary in the dashboard, presses "Add word…" and types the word.
  void addWordInTheDashboard(const std::string& word) {
    std::string dashboard;
    ASSERT_TRUE(waitForApp([&] {
      const auto found = session->onDisplay({"xdotool", "search", "--onlyvisible", "--name", "^Tavrin$"});
      std::istringstream windows(found.output);
      for (std::string window; std::getline(windows, window);)
        if (session->onDisplay({"xwininfo", "-id", window}).output.find("-geometry 960x640") !=
            std::string::npos)
          dashboard = window;
      return !dashboard.empty();
    })) << "no dashboard";
    session->onDisplay({"xdotool", "windowactivate", "--sync", dashboard});
    for (const auto& [x, y] :
         {std::pair{kDictionaryItemX, kDictionaryItemY}, std::pair{kAddWordX, kAddWordY}}) {
      session->onDisplay({"xdotool", "mousemove", "--window", dashboard, std::to_string(x), std::to_string(y),
                          "click", "1"});
      std::this_thread::sleep_for(500ms);
    }
    session->onDisplay({"xdotool", "type", "--delay", "50", word});
    session->onDisplay({"xdotool", "key", "Return"});
  }

  // Ends the desktop session as the case says and returns how the app ended (waitpid's status).
  int endTheSession() {
    switch (GetParam()) {
      case SessionEnd::xServerEnded:
        session->endXServer();
        break;
      case SessionEnd::xServerAndAppTerminated:
        session->endXServer();
        ::kill(app, SIGTERM);
        break;
      case SessionEnd::sessionBusEnded:
        session->endBus();
        break;
      case SessionEnd::hangUp:
        ::kill(app, SIGHUP);
        break;
    }
    int status = -1;
    EXPECT_TRUE(waitForApp([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 20s))
        << "the app did not end\n"
        << log();
    app = -1;
    return status;
  }

  std::unique_ptr<testsupport::SmallDisk> configDisk;
  std::unique_ptr<OwnDesktopSession> session;
};

// The word added on a full disk is kept through the end of the session, and written by the next
// launch with space.
TEST_P(TavrinAppSessionEndTest, TheAppQuitsAndKeepsTheWordAddedOnAFullDisk) {
  const auto started = std::chrono::steady_clock::now();
  std::string whyNot;
  configDisk = testsupport::SmallDisk::mount(home / ".config/tavrin", 1 << 20, whyNot);
  if (!configDisk) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run this test on a small disk: " << whyNot;
    GTEST_SKIP() << "needs a mount table of its own: " << whyNot;
  }
  session = std::make_unique<OwnDesktopSession>(desktopFolder());
  ASSERT_TRUE(session->start()) << "the test's own desktop did not come up";
  // A speech model in place, so that no set-up window comes up for it meanwhile.
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"unused"});
  seedOnboarded();
  environmentOverrides = session->variables();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.ready") && logged("app.tray.unavailable"); }, 60s))
      << log();
  configDisk->fill();
  ASSERT_NO_FATAL_FAILURE(addWordInTheDashboard("Kubernetes"));
  ASSERT_TRUE(waitForApp([&] { return logged("unsaved_changes.shown"); })) << log();

  const int status = endTheSession();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(WEXITSTATUS(status)))
      << "\n"
      << log();
  const auto settingsFolder = home / ".config/tavrin";
  EXPECT_TRUE(fs::exists(foundation::KeptChangesPlaces{settingsFolder, runtime / "Tavrin"}
                             .files("com.quorral.tavrin.unsaved.json")
                             .back()
                             .file))
      << "the word was not kept";

  session.reset();
  configDisk->free();
  environmentOverrides.clear();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return count("app.ready") == 2; }, 60s)) << log();
  EXPECT_EQ(terminate(), 0);
  EXPECT_NE(settingsOnDisk().find("Kubernetes"), std::string::npos) << settingsOnDisk();
  std::cout << "[ timing   ] "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started)
                   .count()
            << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(EveryEndOfTheSession, TavrinAppSessionEndTest,
                         ::testing::Values(SessionEnd::xServerEnded, SessionEnd::xServerAndAppTerminated,
                                           SessionEnd::sessionBusEnded, SessionEnd::hangUp),
                         sessionEndName);

}  // namespace
}  // namespace tavrin::ui::shell
