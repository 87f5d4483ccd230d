#include "app/pill/PillPresenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/desktop/DesktopFakes.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;

// The presenter on its own: the session's state and the permissions are what the test sets.
class ScriptedPillNeighbours final : public PillNeighbours {
 public:
  State sessionState() const override { return state; }
  bool isAccessibilityGranted() const override { return accessibility; }
  bool isMicrophoneGranted() const override { return microphone; }
  bool isAnswerShown() const override { return false; }
  bool isAskSurfaceOpen() const override { return false; }
  void closeAskSurfaces() override { calls.push_back("closeAskSurfaces"); }
  void clearAskSession() override { calls.push_back("clearAskSession"); }
  void updateHotkeyContextFlags() override { calls.push_back("updateHotkeyContextFlags"); }

  State state = State::ready;
  bool accessibility = true;
  bool microphone = true;
  std::vector<std::string> calls;
};

class PillPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override { presenter->setPillWindow(window); }

  runtime::VirtualExecutor main;
  ScriptedPillNeighbours neighbours;
  std::vector<std::string> logged;
  std::shared_ptr<PillPresenter> presenter = std::make_shared<PillPresenter>(
      main, nullptr, nullptr, neighbours,
      [this](std::string_view, foundation::DiagnosticLog::Level, std::string_view eventCode, std::string_view,
             const foundation::DiagnosticLog::Metadata&) { logged.emplace_back(eventCode); });
  std::shared_ptr<FakePillWindow> window = std::make_shared<FakePillWindow>();
};

// The pill is up while a capture runs, for the "always show" setting and for a card; a
// recording-only notice keeps it up only while recording.
TEST_F(PillPresenterTest, ThePillShowsWhatTheSessionAndTheNoticeCallFor) {
  using Notice = TransientPillState;
  struct Case {
    const char* name;
    State state;
    std::optional<Notice> notice;
    bool shown;
  };
  const Case cases[] = {
      {"idle", State::ready, std::nullopt, false},
      {"recording", State::recording, std::nullopt, true},
      {"transcribing", State::transcribing, std::nullopt, true},
      {"a notice when idle", State::ready, Notice(Notice::Simple::noSpeech), true},
      {"silence when idle", State::ready, Notice(Notice::SilenceWarning{"USB Mic"}), false},
      {"silence while recording", State::recording, Notice(Notice::SilenceWarning{"USB Mic"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours.state = c.state;
    presenter->publishTransientFeedback(c.notice);
    presenter->updatePillWindowVisibility();
    EXPECT_EQ(presenter->shouldShowPill(), c.shown);
    EXPECT_EQ(window->onScreen, c.shown);
  }
  presenter->publishTransientFeedback(std::nullopt);
  presenter->setPillVisible(true);
  EXPECT_TRUE(window->onScreen);
}

// A notice with a display time leaves after it, and the pill with it; a missing permission's
// notice then owns the pill, and a card raised meanwhile is dropped.
TEST_F(PillPresenterTest, ANoticeLeavesAfterItsTimeAndAPermissionNoticeKeepsThePill) {
  presenter->setPillFeedback(TransientPillState::Simple::copiedToClipboard, 1.0);
  EXPECT_TRUE(window->onScreen);
  main.advance(999ms);
  EXPECT_TRUE(presenter->transientFeedback().get());
  main.advance(1ms);
  EXPECT_FALSE(presenter->transientFeedback().get());
  EXPECT_FALSE(window->onScreen);

  neighbours.microphone = false;
  presenter->refreshPermissionWarning();
  EXPECT_EQ(presenter->transientFeedback().get(), TransientPillState(PermissionWarning::microphone));
  presenter->presentPillError(pill_errors::transcriptionFailed());
  EXPECT_FALSE(presenter->pillErrorState().get());
  EXPECT_EQ(logged, std::vector<std::string>{"pill.error.suppressed_missing_permissions"});
  main.advance(1h);
  EXPECT_TRUE(window->onScreen);
}

}  // namespace
}  // namespace tavrin::app
