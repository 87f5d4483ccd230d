// A blind user runs a screen reader, Debian's Orca, and moves the caret through a one-line field
// of the built tavrin app by character and by word, both ways, at its start, middle and end. Orca
// asks the app for the character or word at the caret after each move; at the field's end the
// word there once froze the app for good. Orca runs with speech off (no sound on the machine that
// runs the tests) and braille on without a display, in a home of its own, and what it presents is
// read from its debug output: with neither on, Orca presents nothing at all.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "platform/atspi/AtspiProcessCalls.h"
#include "platform/atspi/AtspiSession.h"
#include "platform/atspi/AtspiTestTree.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

using namespace std::chrono_literals;

// Orca on the private desktop, its settings, caches and debug output in `home`. Orca refuses to
// start while any other process of this user is named orca, an unreaped one included, so the one
// started here is ended, and reaped, before the next may come.
class ScreenReader {
 public:
  explicit ScreenReader(const fs::path& home) : debugFile_(home / "orca-debug.out") {
    fs::create_directories(home / "prefs");
    foundation::ChildProcess::Options options;
    for (char** entry = environ; *entry; ++entry) options.environment.emplace_back(*entry);
    options.outputFile = home / "orca-terminal.out";
    options.ownSession = true;
    process_ = foundation::ChildProcess::start(
        "/usr/bin/env",
        {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
         "GSETTINGS_BACKEND=memory",
         // Orca's debug file is written in blocks; its terminal, a line at a time, so each
         // presentation is read as it comes.
         "/usr/bin/script", "--quiet", "--flush", "--return", "--command",
         "orca --user-prefs='" + (home / "prefs").string() + "' --debug-file=/dev/tty --disable=speech",
         debugFile_.string()},
        options);
  }
  // Orca is told to end, not `script`: ending, `script` leaves its child to the system, which may
  // reap it late; alive, it reaps Orca and then ends. Orca's own end may wait on the bus for 25 s.
  ~ScreenReader() {
    const auto child = foundation::runAndCollect("/usr/bin/pgrep", {"-P", std::to_string(process_->pid())});
    if (const int orca = std::atoi(child.output.c_str()); orca > 0)
      foundation::signalProcess(orca, foundation::ProcessSignal::terminate);
    else
      process_->signalTree(foundation::ProcessSignal::terminate);
    if (!waitForApp([&] { return !process_->treeIsRunning(); }, 30s)) {
      process_->signalTree(foundation::ProcessSignal::kill);
      waitForApp([&] { return !process_->treeIsRunning(); }, 10s);
    }
  }
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  bool runs() const { return process_->isRunning(); }

  // Everything Orca presented in speech so far, one utterance each.
  std::vector<std::string> presented() const { return linesOf("SPEECH OUTPUT: '(.*)' ?\\{'established'"); }
  // Whether Orca has said that it runs, on the braille line it keeps without a braille display.
  bool started() const {
    const auto shown = linesOf("BRAILLE LINE: +'(.*)'\\r?$");
    return std::find(shown.begin(), shown.end(), "Screen reader on.") != shown.end();
  }

 private:
  std::vector<std::string> linesOf(const char* pattern) const {
    std::ifstream file(debugFile_);
    std::vector<std::string> said;
    const std::regex line(pattern);
    std::smatch match;
    for (std::string text; std::getline(file, text);)
      if (std::regex_search(text, match, line)) said.push_back(match[1]);
    return said;
  }

 public:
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
  std::unique_ptr<foundation::ChildProcess> process_;
};

class TavrinAppScreenReaderTest : public TavrinAppTest {};

TEST_F(TavrinAppScreenReaderTest, OrcaPresentsEachMoveOfTheCaretThroughAOneLineField) {
  ASSERT_TRUE(fs::exists("/usr/bin/orca")) << "Orca is missing; scripts/install-deps installs it";
  seedOnboarded();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("app.tray.unavailable"); })) << log();
  ScreenReader orca(home / "orca");
  ASSERT_TRUE(waitForApp([&] { return orca.started(); })) << "Orca did not start";

  // The Add-word field, as the reader's user reaches it: Dictionary in the sidebar, "Add word…";
  // the sheet is there, its field with the keyboard, once its first label shows.
  const auto tool = platform::AtspiSession::start();
  ASSERT_TRUE(tool) << "the accessibility bus did not answer";
  for (const auto& [role, name] : {std::pair<std::string, std::string>{"list item", "Dictionary"},
                                   std::pair<std::string, std::string>{"push button", "Add word\u2026"}})
    ASSERT_TRUE(platform::pressAtspiElement(*tool, {role, name, std::nullopt}, app)) << name;
  ASSERT_TRUE(platform::becomesAtspiElement(*tool, {std::nullopt, "Word or phrase", std::nullopt}, app));
  orca.settled();
  const std::string typed = "hello world. bye";
  foundation::runAndCollect("/usr/bin/xdotool", {"type", "--delay", "50", typed});
  // Orca echoes each typed character. Newly started, it may fall seconds behind the keys, longer
  // than the quiet settled() takes for done: what it presents late would be taken for the first
  // move's presentation.
  ASSERT_TRUE(waitForApp(
      [&] {
        const auto said = orca.presented();
        return !said.empty() && said.back() == std::string(1, typed.back()) + " ";
      },
      30s))
      << "Orca did not echo the typed text";
  orca.settled();

  // Each move: by word and by character, both ways, at the end (where the caret sits after
  // typing), the start and the middle. Orca presents the character, the word or the line the caret
  // reaches, as the key it heard last tells it; the app holds each key until the reader has heard
  // it, so what Orca presents for a move comes a moment later.
  // A move that lands at the text's end finds no word there, and Orca 43 then presents nothing:
  // for it the app's answer to the next call is what counts.
  struct Move {
    const char* keys;
    bool landsAtTheEnd;
  };
  const Move moves[] = {{"ctrl+Left", false},  {"Left", false},      {"Right", false}, {"ctrl+Right", true},
                        {"Home", false},       {"Right", false},     {"Left", false},  {"ctrl+Right", false},
                        {"Right", false},      {"Left", false},      {"ctrl+Left", false},
                        {"ctrl+Right", false}, {"End", true}};
  const platform::AtspiCall childCount{"/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties", "Get",
                                       {{std::string("org.a11y.atspi.Accessible")}, {std::string("ChildCount")}}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.keys);
    const std::size_t before = orca.settled();
    // A user holds Control until the move is made and heard; released at once, as xdotool's
    // "ctrl+Left" does, Orca may take the release for the last key and present a character.
    const std::string keys = move.keys;
    const bool byWord = keys.rfind("ctrl+", 0) == 0;
    if (byWord)
      foundation::runAndCollect("/usr/bin/xdotool", {"keydown", "Control_L", "key", keys.substr(5)});
    else
      foundation::runAndCollect("/usr/bin/xdotool", {"key", keys});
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
        move.landsAtTheEnd ? 3s : 20s);
    if (byWord) foundation::runAndCollect("/usr/bin/xdotool", {"keyup", "Control_L"});
    std::cout << "[ orca     ] " << move.keys << ": '" << presented << "'\n";
    EXPECT_TRUE(heard || move.landsAtTheEnd) << "Orca presented nothing for the move";
    // A character, a word or the line of the field's text, or a character's spoken name; a move
    // by word that finds one presents it whole.
    const std::string piece = presented.substr(0, presented.find_last_not_of(' ') + 1);
    EXPECT_TRUE(piece.empty() ? presented.empty() || presented == " "
                              : typed.find(piece) != std::string::npos || piece == "dot" || piece == "space")
        << presented;
    if (byWord && heard) {
      EXPECT_GT(piece.size(), 1U) << "Orca took a move by word for one by character";
    }
    const auto answer = platform::callAtspiElementOf(*tool, app, childCount);
    ASSERT_EQ(answer.value_or("not on the bus"), "reply") << "the app froze or left the bus";
    ASSERT_TRUE(orca.runs()) << "Orca ended";
  }
  EXPECT_TRUE(platform::becomesAtspiElement(*tool, {"list item", "Dictionary", std::nullopt}, app))
      << "the app no longer answers";
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace tavrin::ui::shell
