#pragma once
// The built tavrin app on a private desktop (Xvfb, openbox, a session bus with a keyring and
// a private sound server), for the end-to-end tests: started as a normal launch with a private
// home, watched through its log, its windows and screenshots, and ended with SIGTERM. Test
// thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/LoopbackOAuthServer.h"
#include "backend/LoopbackTavrinBackend.h"
#include "backend/TavrinSessionStore.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/ChildProcess.h"
#include "platform/onnxruntime/TinyCtcModels.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "platform/pulse/PulseTestServer.h"
#include "platform/x11/TestDesktop.h"
#include "runtime/ThreadPool.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/Repo.h"
#include "testsupport/Command.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/LoopbackModelHub.h"
#include "testsupport/PrivateDesktop.h"
#include "testsupport/RunTask.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

extern char** environ;

namespace tavrin::ui::shell {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline bool waitForApp(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// What the fixture window's line edit holds, from the report it writes on every change.
inline std::string fixtureLine(const fs::path& report) {
  std::ifstream file(report);
  std::stringstream text;
  text << file.rdbuf();
  const auto at = text.str().find("\"line\":\"");
  if (at == std::string::npos) return {};
  const auto start = at + 8;
  return text.str().substr(start, text.str().find('"', start) - start);
}

// `words` spoken by espeak-ng, as the pipe microphone takes them: 48 kHz stereo float.
inline std::vector<float> spokenAtMicrophoneRate(const std::string& words, const fs::path& scratch) {
  const auto wav = scratch / "spoken.wav";
  const auto raw = scratch / "spoken.raw";
  testsupport::runCommand("espeak-ng -w " + testsupport::shellQuoted(wav.string()) + " " +
                          testsupport::shellQuoted(words));
  testsupport::runCommand("sox " + testsupport::shellQuoted(wav.string()) +
                          " -r 48000 -c 2 -e floating-point -b 32 -t raw " +
                          testsupport::shellQuoted(raw.string()));
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  for (float value; in.read(reinterpret_cast<char*>(&value), sizeof value);) samples.push_back(value);
  return samples;
}

class TavrinAppTest : public ::testing::Test {
 protected:
  // The tray menu's enabled entries: Open Tavrin, Settings..., Restart Tavrin, Resume
  // Shortcuts (only while they are paused), Export Diagnostics... and Quit Tavrin. The keys
  // that reach one from the menu's top or bottom:
  static inline const std::vector<std::string> kRestartKeys{"Down", "Down", "Down"};
  static inline const std::vector<std::string> kExportKeys{"Up", "Up"};
  // Where the dashboard (960 x 640) shows the sidebar's Dictionary item and the Dictionary
  // page's "Add word…" button.
  static constexpr int kDictionaryItemX = 63;
  static constexpr int kDictionaryItemY = 53;
  static constexpr int kAddWordX = 891;
  static constexpr int kAddWordY = 81;

  void SetUp() override {
    REQUIRE_PRIVATE_DESKTOP();
    ui::testing::qtTestApplication();
    home = fs::temp_directory_path() / ("tavrin-app-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home / ".config" / "tavrin");
    // Apart from the home, whose name holds the test's: the socket through which a second
    // launch reaches the first must fit a socket address (108 bytes).
    static int serial = 0;
    runtime = fs::temp_directory_path() /
              ("tavrin-run-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(runtime);
  }

  void TearDown() override {
    sayTheLogOnFailure();
    for (const pid_t pid : {app, tray})
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    // Copies a restart started, which are not our children.
    for (const pid_t pid : appProcesses()) ::kill(pid, SIGKILL);
    if (!home.empty()) fs::remove_all(home);
    if (!runtime.empty()) fs::remove_all(runtime);
    if (sessionStored) testsupport::runCommand("secret-tool clear service com.quorral.tavrin.account");
  }

  // A failure thrown from the test body names no log: the app's last records tell what it did.
  void sayTheLogOnFailure() {
    if (!HasFailure() || sawTheLog) return;
    const auto text = log();
    if (text.empty()) return;
    sawTheLog = true;
    std::cerr << "the app's log ends:\n" << lastLines(text, 120);
  }
  bool sawTheLog = false;

  std::vector<std::string> appEnvironment() const {
    std::vector<std::string> variables;
    const auto overridden = [this](const std::string& variable) {
      for (const auto& [name, value] : environmentOverrides)
        if (variable.rfind(name + "=", 0) == 0) return true;
      return false;
    };
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable(*entry);
      if (variable.rfind("XCTestConfigurationFilePath=", 0) == 0 || variable.rfind("HOME=", 0) == 0 ||
          variable.rfind("XDG_", 0) == 0 || variable.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
          variable.rfind("ASAN_OPTIONS=", 0) == 0 || overridden(variable))
        continue;
      variables.push_back(variable);
    }
    for (const auto& [name, value] : environmentOverrides) variables.push_back(name + "=" + value);
    // The app runs as a user starts it; under the sanitizer build, a desktop module unloaded
    // before exit leaves allocations no stack can name, so the leak check is for unit tests.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    variables.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                        "detect_leaks=0");
    variables.push_back("HOME=" + home.string());
    variables.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    variables.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    variables.push_back("XDG_STATE_HOME=" + (home / ".local/state").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    variables.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    variables.push_back("MODEL_REGISTRY_URL=" + registry.url(""));
    return variables;
  }

  // Starts `command` as the app's user would; with `errors`, its stderr goes to that file, else
  // to appStderr when that is open.
  pid_t start(const std::vector<std::string>& command, const fs::path& errors = {}) {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    auto variables = appEnvironment();
    std::vector<char*> argv;
    std::vector<std::string> arguments = command;
    if (command.front() == TAVRIN_APP_PATH)
      arguments.insert(arguments.begin(), appLaunchPrefix.begin(), appLaunchPrefix.end());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
      ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else if (appStderr >= 0)
      ::posix_spawn_file_actions_adddup2(&actions, appStderr, STDERR_FILENO);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << command[0];
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  void seed(const std::string& json) {
    std::ofstream(home / ".config" / "tavrin" / "com.quorral.tavrin.json") << json;
  }
  // Settings of a user who went through onboarding and has not closed the quick start yet: the
  // launch shows it.
  void seedQuickStartPending() {
    seed(R"({"hasCompletedOnboarding":{"bool":true},"onboarding.checkpoint":{"text":"complete"},)"
         R"("hasSetInitialLoginItem":{"bool":true}})");
  }
  // Settings of a user who went through onboarding before, with `more` entries of the same
  // form (each `,"key":{...}`).
  void seedOnboarded(const std::string& more = {}) {
    seed(R"({"hasCompletedOnboarding":{"bool":true},"onboarding.checkpoint":{"text":"complete"},)"
         R"("onboarding.acknowledgedQuickStart":{"bool":true},"hasSetInitialLoginItem":{"bool":true})" +
         more + "}");
  }

  static std::string lastLines(const std::string& text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t lines = 0; at > 0 && lines <= count; --at)
      if (text[at - 1] == '\n') ++lines;
    return text.substr(at == 0 ? 0 : at + 1);
  }
  std::string log() const {
    std::ifstream file(home / ".local/share/Tavrin/Logs/tavrin-log-0.ndjson");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  bool logged(const std::string& eventCode) const { return count(eventCode) > 0; }
  // The app turns its key listener off while its main thread stalls (on a busy machine, a
  // window's first frame can hold it for seconds) and on again once the thread answers; a
  // press in between is not heard, by the app's design, so a test presses only after that.
  void waitUntilTheKeyListenerHears() const {
    EXPECT_TRUE(waitForApp(
        [&] {
          return count("hotkey.tap.stall_watchdog_disabled") == count("hotkey.tap.stall_watchdog_reenabled");
        },
        60s))
        << "the key listener stayed off\n"
        << log();
  }
  std::size_t count(const std::string& eventCode) const { return recordsOf(eventCode).size(); }
  // The log's lines of `eventCode`, in order.
  std::vector<std::string> recordsOf(const std::string& eventCode) const {
    std::vector<std::string> records;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"eventCode\":\"" + eventCode + "\"") != std::string::npos) records.push_back(line);
    return records;
  }
  static bool hasField(const std::string& record, const std::string& key, const std::string& value) {
    return record.find("\"" + key + "\":\"" + value + "\"") != std::string::npos;
  }

  // The running processes of the built app with this test's home (zombies excluded).
  std::vector<pid_t> appProcesses() const {
    std::vector<pid_t> found;
    if (home.empty()) return found;
    std::error_code error;
    const fs::path executable = fs::weakly_canonical(TAVRIN_APP_PATH, error);
    const std::string ownHome = "HOME=" + home.string();
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code unreadable;
      if (fs::read_symlink(entry.path() / "exe", unreadable) != executable || unreadable) continue;
      std::ifstream environment(entry.path() / "environ", std::ios::binary);
      for (std::string variable; std::getline(environment, variable, '\0');)
        if (variable == ownHome) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
  }

  // The app's visible windows that the window manager does not manage, the 22 x 22 tray
  // icon left out (the tray menu is one), as xdotool and xwininfo find them.
  static std::vector<std::string> unmanagedAppWindows() {
    const auto listed =
        foundation::runAndCollect("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "tavrin"});
    std::vector<std::string> found;
    std::istringstream windows(listed.output);
    for (std::string window; std::getline(windows, window);) {
      // Bounded: xwininfo can wait for ever on a window that has just gone.
      const auto info =
          foundation::runAndCollect("/usr/bin/timeout", {"5", "/usr/bin/xwininfo", "-id", window}).output;
      if (info.find("Override Redirect State: yes") != std::string::npos &&
          info.find("-geometry 22x22") == std::string::npos)
        found.push_back(window);
    }
    return found;
  }

  // The app's icon docked in the tray host (22 x 22 inside trayer's panel), if any.
  static std::string trayIconWindow() {
    const auto tree = foundation::runAndCollect("/usr/bin/xwininfo", {"-root", "-tree"});
    std::istringstream lines(tree.output);
    for (std::string line; std::getline(lines, line);)
      if (line.find("(\"tavrin\" \"Tavrin\")  22x22") != std::string::npos) {
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
      }
    return {};
  }

  // The app's top-level window named "Tavrin" of this size ("600x560"), as xwininfo lists
  // it; empty when there is none.
  static std::string windowOfSize(const std::string& size) {
    const auto tree = foundation::runAndCollect("/usr/bin/xwininfo", {"-root", "-tree"});
    std::istringstream lines(tree.output);
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"Tavrin\": (\"tavrin\"") != std::string::npos &&
          line.find(" " + size + "+") != std::string::npos) {
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
      }
    return {};
  }
  static bool hasWindowOfSize(const std::string& size) { return !windowOfSize(size).empty(); }

  // Whether `window` is mapped and shown, as xwininfo reports it.
  static bool isViewable(const std::string& window) {
    return foundation::runAndCollect("/usr/bin/timeout", {"5", "/usr/bin/xwininfo", "-id", window})
               .output.find("Map State: IsViewable") != std::string::npos;
  }

  // Where `window` is on the screen, as xwininfo reports it; empty when it cannot tell.
  static QRect screenRectOf(const std::string& window) {
    const auto info =
        foundation::runAndCollect("/usr/bin/timeout", {"5", "/usr/bin/xwininfo", "-id", window}).output;
    const auto number = [&info](const std::string& label) {
      const auto at = info.find(label);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    const int x = number("Absolute upper-left X:");
    const int y = number("Absolute upper-left Y:");
    const int width = number("Width:");
    const int height = number("Height:");
    return x < 0 || y < 0 || width <= 0 || height <= 0 ? QRect() : QRect(x, y, width, height);
  }

  // The share of `area`'s pixels in `image` that are black, as a window nothing was painted
  // into shows.
  static double blackShare(const QImage& image, const QRect& area) {
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) black += (image.pixel(x, y) & 0xffffff) == 0;
    return static_cast<double>(black) / (static_cast<double>(area.width()) * area.height());
  }

  // The share of `area`'s pixels that `before` and `after` show alike.
  static double sameShare(const QImage& before, const QImage& after, const QRect& area) {
    const QRect inside = area & before.rect() & after.rect();
    if (inside.isEmpty()) return 0;
    int same = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) same += before.pixel(x, y) == after.pixel(x, y);
    return static_cast<double>(same) / (static_cast<double>(inside.width()) * inside.height());
  }

  // Waits until `window` shows what the app painted into it (a window nothing was painted into
  // shows black), keeping the screen's picture at `shot`; returns the black share seen last.
  static double waitUntilPainted(const std::string& window, const fs::path& shot) {
    fs::create_directories(shot.parent_path());
    double black = 1;
    waitForApp(
        [&] {
          const QRect area = screenRectOf(window);
          if (area.isEmpty() || !platform::saveScreenshot(shot.string())) return false;
          const QImage picture(QString::fromStdString(shot.string()));
          black = picture.isNull() ? 1 : blackShare(picture, area & picture.rect());
          return black < 0.2;
        },
        10s);
    return black;
  }

  // Gives the window the keyboard, as a click on it would, and types `keys` into it.
  static void typeInto(const std::string& window, const std::vector<std::string>& keys) {
    foundation::runAndCollect("/usr/bin/xdotool", {"windowactivate", "--sync", window});
    std::vector<std::string> arguments{"key", "--delay", "100"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    foundation::runAndCollect("/usr/bin/xdotool", arguments);
  }

  // Opens the Add-word sheet as a user does, with clicks on the dashboard: Dictionary in the
  // sidebar, then "Add word…". Its field has the keyboard then.
  void clickAddWord() {
    std::string dashboard;
    ASSERT_TRUE(waitForApp([&] { return !(dashboard = windowOfSize("960x640")).empty(); })) << "no dashboard";
    foundation::runAndCollect("/usr/bin/xdotool", {"windowactivate", "--sync", dashboard});
    for (const auto& [x, y] :
         {std::pair{kDictionaryItemX, kDictionaryItemY}, std::pair{kAddWordX, kAddWordY}}) {
      foundation::runAndCollect("/usr/bin/xdotool", {"mousemove", "--window", dashboard, std::to_string(x),
                                                     std::to_string(y), "click", "1"});
      std::this_thread::sleep_for(500ms);
    }
  }

  // The tray host the app docks in.
  void startTrayHost() {
    ASSERT_FALSE(foundation::runAndCollect("/usr/bin/which", {"trayer"}).output.empty())
        << "trayer (the tray host) is missing; scripts/install-deps installs it";
    tray = start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
  }

  // Opens the tray icon's menu and chooses the entry the keys lead to; with a name, the open
  // menu's screenshot is kept under it.
  void chooseFromTrayMenu(const std::vector<std::string>& keys, const std::string& screenshotName = {}) {
    // A click may be lost while the icon docks again (its picture changes when a loaded
    // machine pauses the shortcuts), so the test clicks again when no menu came up.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
      std::string icon;
      ASSERT_TRUE(waitForApp([&] { return !(icon = trayIconWindow()).empty(); })) << "the icon did not dock";
      const auto before = unmanagedAppWindows();
      foundation::runAndCollect("/usr/bin/xdotool",
                                {"mousemove", "--window", icon, "11", "11", "click", "3"});
      opened = waitForApp(
          [&] {
            for (const auto& window : unmanagedAppWindows())
              if (std::find(before.begin(), before.end(), window) == before.end()) return true;
            return false;
          },
          10s);
    }
    ASSERT_TRUE(opened) << "the tray menu did not open";
    if (!screenshotName.empty()) screenshot(screenshotName);
    std::vector<std::string> arguments{"key"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    arguments.push_back("Return");
    foundation::runAndCollect("/usr/bin/xdotool", arguments);
  }

  // What xdg-mime names as the handler of the app's links, asked as the app's user.
  std::string schemeHandler() const {
    const auto query = foundation::runAndCollect(
        "/usr/bin/env", {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                         "XDG_DATA_HOME=" + (home / ".local/share").string(), "xdg-mime", "query", "default",
                         "x-scheme-handler/tavrin"});
    return query.output.substr(0, query.output.find('\n'));
  }

  // The calls the file manager mock received, as its mock interface lists them.
  static std::string fileManagerCalls() {
    return testsupport::runCommand(
               "gdbus call --session --dest org.freedesktop.FileManager1 --object-path "
               "/org/freedesktop/FileManager1 --method org.freedesktop.DBus.Mock.GetMethodCalls ShowItems "
               "2>&1")
        .output;
  }

  // The account sessions in the keyring, as secret-tool shows them.
  static std::string storedSessions() {
    return testsupport::runCommand("secret-tool search --all service com.quorral.tavrin.account 2>/dev/null")
        .output;
  }

  // A window just mapped may paint a moment later on a loaded machine: the picture is taken
  // again until it shows something, for a few seconds.
  void screenshot(const std::string& name) {
    const auto path = fs::path(TAVRIN_UI_RENDERS_DIR) / (name + ".ppm");
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(waitForApp(
        [&] {
          if (!platform::saveScreenshot(path.string())) return false;
          const QImage image(QString::fromStdString(path.string()));
          return !image.isNull() && !ui::testing::looksBlank(image);
        },
        5s))
        << name;
  }

  // Tavrin started again while it runs: that launch hands over to the first and ends at once, as a
  // success.
  void launchAgain() {
    const pid_t second = start({TAVRIN_APP_PATH});
    int status = -1;
    EXPECT_TRUE(waitForApp([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 20s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // What the window manager and the client say of the top-level `window`: its ICCCM WM_STATE
  // and its EWMH _NET_WM_STATE, as xprop prints them.
  static std::string windowStateOf(const std::string& window) {
    return foundation::runAndCollect("/usr/bin/timeout",
                                     {"5", "/usr/bin/xprop", "-id", window, "WM_STATE", "_NET_WM_STATE"})
        .output;
  }
  // Whether `window` is on the screen and not minimised: mapped, in the normal state, not hidden.
  static bool isShownNormally(const std::string& window) {
    const auto state = windowStateOf(window);
    return isViewable(window) && state.find("window state: Normal") != std::string::npos &&
           state.find("_NET_WM_STATE_HIDDEN") == std::string::npos;
  }
  // The managed windows from the bottom to the top, as the window manager lists them on the root.
  static std::vector<unsigned long> windowsBottomToTop() {
    return windowIDsIn(
        foundation::runAndCollect("/usr/bin/xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).output);
  }
  // The window with the keyboard, as the window manager names it on the root.
  static unsigned long windowWithTheKeyboard() {
    const auto ids =
        windowIDsIn(foundation::runAndCollect("/usr/bin/xprop", {"-root", "_NET_ACTIVE_WINDOW"}).output);
    return ids.empty() ? 0 : ids.front();
  }
  // Whether `front` has the keyboard and is stacked above `behind`.
  static bool isInFrontOf(const std::string& front, const std::string& behind) {
    const unsigned long frontID = std::stoul(front, nullptr, 16);
    const auto stack = windowsBottomToTop();
    const auto above = std::find(stack.begin(), stack.end(), frontID);
    return windowWithTheKeyboard() == frontID && above != stack.end() &&
           std::find(stack.begin(), above, std::stoul(behind, nullptr, 16)) != above;
  }
  // The window ids ("0x1a00007") in xprop's line, in order.
  static std::vector<unsigned long> windowIDsIn(const std::string& line) {
    std::vector<unsigned long> ids;
    for (auto at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
      ids.push_back(std::stoul(line.substr(at), nullptr, 16));
    return ids;
  }

  // How the user put the dashboard out of sight: with the close button of its title bar, or
  // minimised, as the window manager's minimise button does.
  enum class DashboardGone { closed, minimised };

  // Without a tray: the user puts the dashboard out of sight and starts Tavrin again; that launch
  // ends at once, as a success, and the dashboard comes back.
  void expectASecondLaunchToBringBackTheDashboard(DashboardGone gone,
                                                  const std::function<void()>& whileGone = {}) {
    std::string dashboard;
    ASSERT_TRUE(waitForApp([&] {
      return !(dashboard = windowOfSize("960x640")).empty() && isViewable(dashboard);
    })) << "no dashboard";
    if (gone == DashboardGone::closed)
      ASSERT_TRUE(platform::closeWindowAsItsCloseButtonDoes(std::stoul(dashboard, nullptr, 16)));
    else
      foundation::runAndCollect("/usr/bin/xdotool", {"windowminimize", dashboard});
    ASSERT_TRUE(waitForApp([&] { return !isViewable(dashboard); })) << "the dashboard stayed in sight";
    if (whileGone) whileGone();
    launchAgain();
    // Closed through the window manager, the toolkit lets its X window go: it comes back as a
    // new one (a minimised one as itself).
    EXPECT_TRUE(waitForApp([&] {
      return !(dashboard = windowOfSize("960x640")).empty() && isViewable(dashboard);
    })) << "the dashboard did not come back\n"
        << log();
  }

  // Ends the app as the session would and returns its exit status.
  int terminate() {
    ::kill(app, SIGTERM);
    int status = -1;
    const bool ended = waitForApp([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 20s);
    app = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts the fixture window (with `windowArguments`) and the app, and gives the window the
  // keyboard once the app is ready and `ready` holds. Returns the report the window writes.
  fs::path startWithFixtureInFront(std::optional<testsupport::BackgroundProcess>& window,
                                   const std::vector<std::string>& windowArguments,
                                   const std::function<bool()>& ready) {
    const auto report = home / "window.json";
    std::vector<std::string> arguments{TAVRIN_DESKTOP_FIXTURE, "--report", report.string()};
    arguments.insert(arguments.end(), windowArguments.begin(), windowArguments.end());
    window.emplace(arguments);
    EXPECT_GT(window->pid(), 0);
    EXPECT_TRUE(waitForApp([&] { return fs::exists(report); })) << "the fixture window did not start";
    app = start({TAVRIN_APP_PATH});
    EXPECT_TRUE(waitForApp([&] { return logged("app.ready") && ready(); }, 60s)) << log();
    const auto windowID =
        foundation::runAndCollect("/usr/bin/xdotool", {"search", "--pid", std::to_string(window->pid())})
            .output;
    foundation::runAndCollect("/usr/bin/xdotool",
                              {"windowactivate", "--sync", windowID.substr(0, windowID.find('\n'))});
    return report;
  }

  // Holds `key` while espeak-ng says `words` into the pipe microphone, with a moment of quiet
  // before and after.
  void speakHolding(const std::string& key, const std::string& words) {
    waitUntilTheKeyListenerHears();
    foundation::runAndCollect("/usr/bin/xdotool", {"keydown", key});
    speak(words);
    foundation::runAndCollect("/usr/bin/xdotool", {"keyup", key});
  }
  // Holds `key` while the pipe microphone hears quiet (a recording whose microphone takes
  // nothing stops) and `whileHeld` runs; returns what it returned.
  bool holdingInQuiet(const std::string& key, const std::function<bool()>& whileHeld) {
    waitUntilTheKeyListenerHears();
    foundation::runAndCollect("/usr/bin/xdotool", {"keydown", key});
    std::atomic<bool> held = true;
    std::thread microphone([&held] {
      const std::vector<float> quiet(4800 * 2, 0.0F);
      try {
        for (; held; std::this_thread::sleep_for(100ms)) platform::pulse::feedTestMicrophone(quiet);
      } catch (const std::runtime_error&) {
        // No recording reads the microphone any more: `whileHeld` tells.
      }
    });
    const bool outcome = whileHeld();
    held = false;
    microphone.join();
    foundation::runAndCollect("/usr/bin/xdotool", {"keyup", key});
    return outcome;
  }
  // espeak-ng says `words` into the pipe microphone, with a moment of quiet before and after.
  // A recording that ends before the words do is said on stderr and the test goes on with what
  // the app heard: on a loaded machine a main thread held for seconds stops the recording, as
  // the app means it to, and what follows tells whether enough was heard.
  void speak(const std::string& words) {
    const auto speech = spokenAtMicrophoneRate(words, home);
    EXPECT_GT(speech.size(), 48000U) << "espeak-ng gave no speech";
    const std::vector<float> quiet(4800 * 2, 0.0F);
    const auto feed = [](const std::vector<float>& samples) {
      platform::pulse::feedTestMicrophone(samples);
      std::this_thread::sleep_for(100ms);
    };
    try {
      for (int i = 0; i < 5; ++i) feed(quiet);
      for (std::size_t at = 0; at < speech.size(); at += quiet.size())
        feed(std::vector<float>(
            speech.begin() + static_cast<std::ptrdiff_t>(at),
            speech.begin() + static_cast<std::ptrdiff_t>(std::min(speech.size(), at + quiet.size()))));
      for (int i = 0; i < 5; ++i) feed(quiet);
    } catch (const std::runtime_error& unheard) {
      std::cerr << "[ note     ] \"" << words << "\" was not said whole: " << unheard.what()
                << (logged("recording.stall_watchdog_stop") ? " (a stalled main thread stopped the recording)" : "")
                << "\n";
    }
  }

  // Starts the app with the fixture window in front once `ready` holds, holds the dictate key
  // while espeak-ng says `words` into the pipe microphone, and returns what landed in the
  // window's line edit. Ends the app.
  std::string dictate(const std::string& words, const std::function<bool()>& ready) {
    std::optional<testsupport::BackgroundProcess> window;
    const auto report = startWithFixtureInFront(window, {"--focus", "line"}, ready);
    speakHolding("Super_R", words);
    EXPECT_TRUE(waitForApp([&] { return !fixtureLine(report).empty(); }, 30s)) << log();
    EXPECT_EQ(terminate(), 0);
    return fixtureLine(report);
  }

  // Holds the dictate key while espeak-ng says `words` into the window of `report` and returns
  // what the dictation added to its line, and how long after the key's release it landed.
  std::pair<std::string, std::chrono::milliseconds> timedDictation(const fs::path& report,
                                                                   const std::string& words) {
    const auto before = fixtureLine(report);
    speakHolding("Super_R", words);
    const auto released = std::chrono::steady_clock::now();
    std::string now;
    EXPECT_TRUE(waitForApp([&] { return (now = fixtureLine(report)) != before; }, 60s)) << log();
    const auto landed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released);
    std::cout << "[ timing   ] \"" << words << "\" landed " << landed.count()
              << " ms after the key's release\n";
    return {now.substr(std::min(before.size(), now.size())), landed};
  }

  // The recogniser that hears "kubernetes" as "cuber netes", in place, and the published CTC
  // model that hears the term, on `hub`, which the app is pointed at. Returns the CTC folder.
  fs::path serveTheCtcModelToAMishearingRecogniser(testsupport::LoopbackModelHub& hub) {
    namespace tiny = vocalframe::platform::testing;
    tiny::writeSpellingRecogniser(home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx",
                                  {"cuber", "netes"});
    const fs::path published = home / "published-ctc";
    tiny::writePublishedCtc(published);
    hub.addFolder(kCtcRepository, published, 1024);
    environmentOverrides.emplace_back("MODEL_REGISTRY_URL", hub.url());
    return published;
  }
  static constexpr const char* kCtcRepository = "istupakov/parakeet-ctc-0.6b-onnx";

  // The application configuration naming the loopback backend and identity provider, as the
  // app reads it from TAVRIN_APP_CONFIG; returns its path.
  fs::path useAccountService(const backend::LoopbackTavrinBackend& tavrinBackend,
                             const backend::LoopbackOAuthServer& identity) {
    const fs::path config = home / "app-config.json";
    std::ofstream(config) << R"({"TavrinAPIBaseURL":")" << tavrinBackend.server.url("")
                          << R"(","TavrinCognitoIssuer":")" << identity.domain()
                          << R"(","TavrinCognitoClientID":")" << backend::LoopbackOAuthServer::kClientID
                          << R"(","TavrinCognitoHostedUIDomain":")" << identity.domain()
                          << R"(","TavrinURLScheme":"tavrin","TavrinCognitoScopes":"openid,email"})";
    environmentOverrides.emplace_back("TAVRIN_APP_CONFIG", config.string());
    return config;
  }

  // The backend's last line of a streamed Ask: the turn's `kind` ("draft" or "answer") with
  // its `text`.
  static std::string askResponseLine(const std::string& kind, const std::string& text) {
    return R"({"type":"response","response":{"contractVersion":"compose-draft-v1","turnId":"T",)"
           R"("outcome":"success","operation":"replace","kind":")" +
           kind + R"(","text":")" + text + R"(","reason":"ok","issues":[],"model":"m"}})" + "\n";
  }

  // A signed-in user with the recogniser in place selects "send it now" in the fixture window
  // and says "make it polite" holding the Ask key. Returns the window's report.
  fs::path askAboutTheSelectedText(std::optional<testsupport::BackgroundProcess>& window,
                                   const backend::LoopbackTavrinBackend& tavrinBackend,
                                   const backend::LoopbackOAuthServer& identity) {
    const auto report = showTheSelectedTextToASignedInUser(window, tavrinBackend, identity);
    speakHolding("Alt_R", "make it polite");
    return report;
  }
  // A signed-in user whose recogniser hears "make it polite", with "send it now" selected in
  // the fixture window in front once the app is ready. Returns the window's report.
  fs::path showTheSelectedTextToASignedInUser(std::optional<testsupport::BackgroundProcess>& window,
                                              const backend::LoopbackTavrinBackend& tavrinBackend,
                                              const backend::LoopbackOAuthServer& identity) {
    storeSignedInSession(useAccountService(tavrinBackend, identity));
    vocalframe::platform::testing::writeSpellingRecogniser(
        home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"make", "it", "polite"});
    seedOnboarded();
    return startWithFixtureInFront(window, {"--focus", "line", "--line-text", "send it now", "--select-all"},
                                   [&] { return logged("model.warmup.success"); });
  }

  // A user who signed in before: the session of the loopback backend that `config` names, in
  // the keyring as the app keeps it. The test's end clears it.
  void storeSignedInSession(const fs::path& config) {
    runtime::ThreadPool keyringThreads{1};
    foundation::CapturingLogSink keyringLog;
    backend::TavrinSessionStore sessions(
        backend::TavrinAppConfig::load(backend::TavrinAppConfig::readInfoFile(config)), keyringThreads,
        keyringLog);
    backend::TavrinSessionEnvelope envelope;
    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    envelope.backendSession = backend::TavrinBackendSession{backend::LoopbackTavrinBackend::kAccessToken,
                                                            backend::LoopbackTavrinBackend::kRefreshToken,
                                                            now + 1h, now + 24h * 30};
    envelope.account = backend::LoopbackTavrinBackend::me().account;
    envelope.session = backend::LoopbackTavrinBackend::session().session;
    envelope.lastValidatedAt = now;
    sessionStored = true;
    testsupport::runTask<void>([&](auto&, auto&) { return sessions.save(envelope); });
  }

  // The speech model registry: its listing of the recogniser's repository never ends, as a
  // download from a slow host would not before the user quits.
  testsupport::LoopbackHttpServer registry;
  const std::string recogniserListing =
      "/api/models/" +
      std::string(vocalframe::foundation::remotePath(
          vocalframe::asr::AsrModels::repo(vocalframe::asr::AsrModelVersion::v3))) +
      "/tree/main";
  fs::path home;
  fs::path runtime;
  // Variables the app gets in place of the test's own.
  std::vector<std::pair<std::string, std::string>> environmentOverrides;
  // A program that starts the app, with its arguments before the app's (none: started as is).
  std::vector<std::string> appLaunchPrefix;
  pid_t app = -1;
  pid_t tray = -1;
  // When open, what start() gives the processes it starts as their stderr.
  int appStderr = -1;
  bool sessionStored = false;
};

// Speech reaches the app through the private sound server's pipe microphone: without it the
// test fails under CI and is skipped by hand.
#define REQUIRE_PRIVATE_SOUND_SERVER()                                                               \
  if (!platform::pulse::privateSoundServerRunning()) {                                               \
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run this test on the private sound server"; \
    GTEST_SKIP() << "needs the private PulseAudio daemon of scripts/with-pulse";                     \
  }

}  // namespace tavrin::ui::shell
