// A blind user runs a screen reader, Debian's Orca, and moves the caret through a one-line field
// of the built tavrin app by character and by word, both ways, at its start, middle and end. Orca
// asks the app for the character or word at the caret after each move; at the field's end the
// word there once froze the app for good. Orca runs with speech and braille off, in a home of its
// own, and what it presents is read from its debug output.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/AtspiSession.h"
#include "platform/atspi/AtspiTestTree.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

using namespace std::chrono_literals;

// Orca on the private desktop, its settings, caches and debug output in `home`.
class ScreenReader {
 public:
  explicit ScreenReader(const fs::path& home) : debugFile_(home / "orca-debug.out") {
    fs::create_directories(home / "prefs");
    std::vector<std::string> arguments{"/usr/bin/env",
                                       "HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                                       "XDG_DATA_HOME=" + (home / "data").string(),
                                       "XDG_CACHE_HOME=" + (home / "cache").string(),
                                       "GSETTINGS_BACKEND=memory",
                                       "orca",
                                       "--user-prefs=" + (home / "prefs").string(),
                                       "--debug-file=" + debugFile_.string(),
                                       "--disable=speech,braille"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~ScreenReader() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!waitForApp([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  bool runs() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Everything Orca presented in speech so far, one utterance each.
  std::vector<std::string> presented() const {
    std::ifstream file(debugFile_);
    std::vector<std::string> said;
    static const std::regex kSpoken("SPEECH OUTPUT: '(.*)'");
    std::smatch match;
    for (std::string line; std::getline(file, line);)
      if (std::regex_search(line, match, kSpoken)) said.push_back(match[1]);
    return said;
  }

  // Waits until Orca has presented nothing new for a moment; returns how much it presented.
  std::size_t settled() const {
    std::size_t count = presented().size();
    for (int quiet = 0; quiet < 10;) {
      std::this_thread::sleep_for(100ms);
      const std::size_t now = presented().size();
      quiet = now == count ? quiet + 1 : 0;
      count = now;
    }
    return count;
  }

 private:
  fs::path debugFile_;
  pid_t pid_ = -1;
};

class TavrinAppScreenReaderTest : public TavrinAppTest {};

TEST_F(TavrinAppScreenReaderTest, OrcaPresentsEachMoveOfTheCaretThroughAOneLineField) {
  ASSERT_TRUE(fs::exists("/usr/bin/orca")) << "Orca is missing; scripts/install-deps installs it";
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.tray.unavailable"); })) << log();
  ScreenReader orca(home / "orca");
  ASSERT_TRUE(waitForApp([&] {
    const auto said = orca.presented();
    return std::find(said.begin(), said.end(), "Screen reader on.") != said.end();
  })) << "Orca did not start";

  // The Add-word field, as a user reaches it: Dictionary in the sidebar, "Add word…".
  ASSERT_NO_FATAL_FAILURE(clickAddWord());
  foundation::runAndCollect("/usr/bin/xdotool", {"type", "--delay", "50", "hello world. bye"});
  orca.settled();

  // Each move, and a piece of what Orca must present for it. "hello world. bye": the caret
  // starts at the end.
  struct Move {
    std::string key;
    std::string presented;
  };
  const Move moves[] = {
      {"ctrl+Left", "bye"},  {"Left", "space"}, {"Right", "b"},         {"ctrl+Right", ""},
      {"Home", "hello"},     {"Right", "e"},    {"Left", "h"},          {"ctrl+Right", "world"},
      {"Right", "o"},        {"Left", "w"},     {"ctrl+Left", "hello"}, {"ctrl+Right", "world"},
      {"ctrl+Right", "bye"}, {"End", ""},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.key);
    const std::size_t before = orca.settled();
    foundation::runAndCollect("/usr/bin/xdotool", {"key", move.key});
    ASSERT_TRUE(waitForApp([&] { return orca.presented().size() > before; }, 10s))
        << "Orca presented nothing for the move";
    orca.settled();
    const auto said = orca.presented();
    std::string after;
    for (std::size_t i = before; i < said.size(); ++i) after += said[i] + " | ";
    std::cout << "[ orca     ] " << move.key << ": " << after << "\n";
    EXPECT_NE(after.find(move.presented), std::string::npos) << after;
    ASSERT_TRUE(orca.runs()) << "Orca ended";
  }
  const auto tool = platform::AtspiSession::start();
  ASSERT_TRUE(tool) << "the accessibility bus did not answer";
  EXPECT_TRUE(platform::becomesAtspiElement(*tool, {"list item", "Dictionary", std::nullopt}, app))
      << "the app no longer answers";
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
