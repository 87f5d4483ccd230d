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

  // Waits until Orca has presented nothing new for one and a half seconds; returns how much it
  // presented.
  std::size_t settled() const {
    std::size_t count = presented().size();
    for (int quiet = 0; quiet < 15;) {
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

  // Each move: by word and by character, both ways, at the end (where the caret sits after
  // typing), the start and the middle. Orca presents the character, the word or the line the caret
  // reaches, as the key it heard last tells it; the app holds each key until the reader has heard
  // it, so what Orca presents for a move comes a moment later.
  const std::string typed = "hello world. bye";
  const char* const moves[] = {"ctrl+Left",  "Left",  "Right", "ctrl+Right", "Home",       "Right", "Left",
                               "ctrl+Right", "Right", "Left",  "ctrl+Left",  "ctrl+Right", "End"};
  for (const char* move : moves) {
    SCOPED_TRACE(move);
    const std::size_t before = orca.settled();
    foundation::runAndCollect("/usr/bin/xdotool", {"key", move});
    // Orca's echo of a modifier key ("left control") is not the move's presentation.
    std::string presented;
    const bool heard = waitForApp(
        [&] {
          const auto said = orca.presented();
          for (std::size_t i = before; i < said.size(); ++i)
            if (said[i].find("control") == std::string::npos) {
              presented = said[i];
              return true;
            }
          return false;
        },
        20s);
    std::cout << "[ orca     ] " << move << ": '" << presented << "'\n";
    ASSERT_TRUE(heard) << "Orca presented nothing for the move; the app froze or left the bus";
    // A character, a word or the line of the field's text, or a character's spoken name.
    const std::string piece = presented.substr(0, presented.find_last_not_of(' ') + 1);
    EXPECT_TRUE(piece.empty() ? presented == " "
                              : typed.find(piece) != std::string::npos || piece == "dot" || piece == "space")
        << presented;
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
