#include "ui/pill/PillTransitionEngine.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "ui/pill/PillLayout.h"
#include "ui/pill/PillTestKit.h"

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using DS = DisplayState;

std::string fieldName(PillField field) {
  switch (field) {
    case PillField::renderedState:
      return "rendered";
    case PillField::contentOpacity:
      return "opacity";
    case PillField::contentScale:
      return "scale";
    case PillField::contentYOffset:
      return "y";
    case PillField::iconOpacity:
      return "icon";
    case PillField::bodyVisible:
      return "body";
    case PillField::footerVisible:
      return "footer";
    case PillField::showLockIcon:
      return "lock";
    case PillField::commandNotchVisible:
      return "notch";
  }
  return "?";
}

std::string curveName(const PillCurve& curve) {
  if (!curve) return "now";
  if (*curve == *PillCurves::resizeSpring) return "spring";
  if (*curve == *PillCurves::fadeOut) return "fadeOut";
  if (*curve == *PillCurves::fadeIn) return "fadeIn";
  if (*curve == *PillCurves::footerReveal) return "footer";
  if (*curve == *PillCurves::lockReveal) return "lock";
  return "other";
}

// Records every write as "field=value/curve", a display state by its name, and the time.
class RecordingSink final : public PillTransitionSink {
 public:
  explicit RecordingSink(const runtime::Clock& clock) : clock_(clock) {}
  void write(PillField field, double value, const PillCurve& curve) override {
    std::ostringstream text;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow().time_since_epoch())
            .count();
    text << ms << " " << fieldName(field) << "=";
    if (field == PillField::renderedState)
      text << displayStateName(static_cast<DS>(static_cast<int>(value)));
    else
      text << value;
    text << "/" << curveName(curve);
    writes.push_back(text.str());
  }
  std::vector<std::string> writes;

 private:
  const runtime::Clock& clock_;
};

class PillTransitionEngineTest : public ::testing::Test {
 protected:
  PillTransitionEngineTest() {
    inputs.state = app::State::recording;
    engine.handleAppear(DS::idleResting);
    sink.writes.clear();
  }

  // "code previous>target kind elapsed completed"
  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    for (const auto& entry : log->recentEntries(200)) {
      std::string line =
          entry.eventCode + " " + entry.metadata.at("previous") + ">" + entry.metadata.at("target");
      if (entry.metadata.count("elapsedMs")) line += " " + entry.metadata.at("elapsedMs");
      lines.push_back(line);
    }
    return lines;
  }

  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  std::shared_ptr<foundation::DiagnosticLog> log = testing::makePillTestLog(journal, main.clock());
  PillViewState view;
  PillInputs inputs;
  RecordingSink sink{main.clock()};
  PillTransitionEngine engine{main, log, view, sink, [this](DS state) {
                                return pillHeight(state, inputs, view.pillErrorMeasuredHeight);
                              }};
};

TEST_F(PillTransitionEngineTest, PlansPerKindAsTimedWrites) {
  struct Case {
    const char* name;
    DS from, to;
    bool ptt;
    bool preview;
    std::vector<std::string> writes;
    std::string completed;
  };
  const std::vector<Case> cases = {
      {"toggled recording",
       DS::idleResting,
       DS::recording,
       false,
       false,
       {"0 opacity=1/now", "0 scale=1/now", "0 y=0/now", "0 icon=1/now", "0 lock=0/now", "0 body=1/now",
        "0 footer=1/now", "0 rendered=recording/spring", "60 lock=1/lock"},
       "floating_pill.transition.completed idleResting>recording 60"},
      {"push-to-talk recording",
       DS::idleResting,
       DS::recording,
       true,
       false,
       {"0 opacity=1/now", "0 scale=1/now", "0 y=0/now", "0 icon=1/now", "0 lock=0/now", "0 body=1/now",
        "0 footer=1/now", "0 rendered=recording/spring"},
       "floating_pill.transition.completed idleResting>recording 0"},
      {"resting to error card",
       DS::idleResting,
       DS::pillError,
       false,
       false,
       {"0 opacity=0/now", "0 scale=0.99/now", "0 y=8/now", "0 icon=0/now", "0 lock=0/now", "0 body=0/now",
        "0 footer=0/now", "0 rendered=pillError/spring", "55 opacity=1/fadeIn", "55 scale=1/fadeIn",
        "55 y=0/fadeIn", "55 icon=1/fadeIn", "55 body=1/fadeIn", "100 footer=1/footer"},
       "floating_pill.transition.completed idleResting>pillError 100"},
      {"resting to a notice",
       DS::idleResting,
       DS::noSpeech,
       false,
       false,
       {"0 opacity=0/now", "0 scale=0.99/now", "0 y=8/now", "0 icon=0/now", "0 lock=0/now", "0 body=1/now",
        "0 footer=1/now", "0 rendered=noSpeech/spring", "55 opacity=1/fadeIn", "55 scale=1/fadeIn",
        "55 y=0/fadeIn", "55 icon=1/fadeIn", "55 body=1/now", "55 footer=1/now"},
       "floating_pill.transition.completed idleResting>noSpeech 55"},
      {"back to rest",
       DS::transcribing,
       DS::idleResting,
       false,
       false,
       {"0 opacity=0/fadeOut", "0 scale=0.985/fadeOut", "0 y=6/fadeOut", "0 icon=0/fadeOut", "55 body=1/now",
        "55 footer=1/now", "55 rendered=idleResting/spring", "195 opacity=1/fadeIn", "195 scale=1/fadeIn",
        "195 y=0/fadeIn", "195 icon=1/fadeIn"},
       "floating_pill.transition.completed transcribing>idleResting 195"},
      {"recording to transcribing swaps at once",
       DS::recording,
       DS::transcribing,
       false,
       true,
       {"0 body=1/now", "0 footer=1/now", "0 opacity=1/now", "0 scale=1/now", "0 y=0/now", "0 icon=1/now",
        "0 rendered=transcribing/now"},
       "floating_pill.transition.completed recording>transcribing 0"},
      {"recording with preview to silence resizes",
       DS::recording,
       DS::silenceWarning,
       false,
       true,
       {"0 opacity=0/fadeOut", "0 y=6/fadeOut", "55 body=1/now", "55 footer=1/now",
        "55 rendered=silenceWarning/spring", "110 opacity=1/fadeIn", "110 y=0/fadeIn", "110 icon=1/fadeIn",
        "110 body=1/now", "110 footer=1/now"},
       "floating_pill.transition.completed recording>silenceWarning 110"},
      {"equal frames that share no icon",
       DS::noSpeech,
       DS::tooShort,
       false,
       false,
       {"0 opacity=0/fadeOut", "0 y=6/fadeOut", "0 icon=0/fadeOut", "55 body=1/now", "55 footer=1/now",
        "55 rendered=tooShort/now", "71 opacity=1/fadeIn", "71 y=0/fadeIn", "71 icon=1/fadeIn",
        "71 body=1/now", "71 footer=1/now"},
       "floating_pill.transition.completed noSpeech>tooShort 71"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view = PillViewState{};
    engine.handleAppear(c.from);
    view.recordingIsPTT = c.ptt;
    inputs.liveTranscriptPreview = c.preview ? std::optional<std::string>("hi") : std::nullopt;
    journal.clear();
    const auto start = main.clock().monotonicNow();
    auto base = log->recentEntries(200).size();
    sink.writes.clear();
    engine.startTransition(c.to);
    main.runUntilIdle();
    for (int i = 0; i < 300 && engine.isRunning(); ++i) main.advance(1ms);
    EXPECT_FALSE(engine.isRunning());
    std::vector<std::string> relative;
    for (const auto& write : sink.writes) {
      const auto space = write.find(' ');
      const auto ms = std::stoll(write.substr(0, space)) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
      relative.push_back(std::to_string(ms) + write.substr(space));
    }
    EXPECT_EQ(relative, c.writes);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), base + 2);
    EXPECT_EQ(lines[base], "floating_pill.transition.started " + std::string(displayStateName(c.from)) + ">" +
                               std::string(displayStateName(c.to)));
    EXPECT_EQ(lines[base + 1], c.completed);
    EXPECT_EQ(view.renderedState, c.to);
  }
}

TEST_F(PillTransitionEngineTest, LogEntriesCarryTheirFields) {
  engine.startTransition(DS::recording);
  main.advance(100ms);
  const auto entries = log->recentEntries(10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].category, "ui");
  EXPECT_EQ(entries[0].level, foundation::DiagnosticLog::Level::info);
  EXPECT_EQ(entries[0].message, "Floating pill transition updated");
  EXPECT_EQ(entries[0].metadata,
            (foundation::DiagnosticLog::Metadata{{"previous", "idleResting"},
                                                 {"target", "recording"},
                                                 {"transitionKind", "idle_to_recording_immediate_content"},
                                                 {"reduceMotion", "false"},
                                                 {"recordingIsPTT", "false"}}));
  EXPECT_EQ(entries[1].metadata.at("completed"), "true");
  EXPECT_EQ(entries[1].metadata.at("cancelled"), "false");
  EXPECT_EQ(entries[1].metadata.at("elapsedMs"), "60");
}

TEST_F(PillTransitionEngineTest, ANewerChangeCancelsAtTheNextCheckpoint) {
  engine.startTransition(DS::pillError);
  main.advance(20ms);
  engine.startTransition(DS::noSpeech);
  main.advance(500ms);
  EXPECT_EQ(
      logLines(),
      (std::vector<std::string>{
          "floating_pill.transition.started idleResting>pillError",
          "floating_pill.transition.started pillError>noSpeech",
          "floating_pill.transition.cancelled idleResting>pillError 20",
          "floating_pill.transition.completed pillError>noSpeech 55",  // content was hidden: no fade-out wait
      }));
  const auto cancelled = log->recentEntries(10)[2];
  EXPECT_EQ(cancelled.message, "Floating pill transition cancelled");
  EXPECT_EQ(cancelled.metadata.at("cancelled"), "true");
  EXPECT_EQ(view.renderedState, DS::noSpeech);
  EXPECT_EQ(view.contentOpacity, 1);
  EXPECT_TRUE(view.interactivePillFooterVisible);
}

TEST_F(PillTransitionEngineTest, CancelledBeforeItRunsItChangesNothing) {
  engine.startTransition(DS::pillError);
  engine.startTransition(DS::idleResting);  // back to what is drawn, before the first ran
  main.advance(500ms);
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"floating_pill.transition.started idleResting>pillError",
                                      "floating_pill.transition.cancelled idleResting>pillError 0"}));
  EXPECT_EQ(view.renderedState, DS::idleResting);
  EXPECT_EQ(view.contentOpacity, 1);
  EXPECT_TRUE(view.interactivePillBodyVisible);
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"0 opacity=1/fadeIn", "0 scale=1/fadeIn", "0 y=0/fadeIn",
                                                   "0 icon=1/fadeIn", "0 body=1/now", "0 footer=1/now"}));
}

TEST_F(PillTransitionEngineTest, CancelDuringTheFooterRevealSkipsTheFooterYetCompletes) {
  engine.startTransition(DS::pillError);
  main.advance(70ms);  // inside the 45 ms between body and footer
  engine.startTransition(DS::idleResting);
  main.advance(1ms);
  auto lines = logLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "floating_pill.transition.completed idleResting>pillError 70");
  EXPECT_EQ(std::count(sink.writes.begin(), sink.writes.end(), "100 footer=1/footer"), 0);
}

TEST_F(PillTransitionEngineTest, ReduceMotionAppliesTheEndAtOnce) {
  view.reduceMotion = true;
  view.commandNotchVisible = true;
  engine.startTransition(DS::recording);
  main.runUntilIdle();
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"floating_pill.transition.started idleResting>recording",
                                      "floating_pill.transition.completed idleResting>recording 0"}));
  EXPECT_FALSE(view.commandNotchVisible);
  EXPECT_TRUE(view.showLockIcon);
  EXPECT_EQ(view.renderedState, DS::recording);
  for (const auto& write : sink.writes) EXPECT_NE(write.find("/now"), std::string::npos) << write;
}

TEST_F(PillTransitionEngineTest, AShownNotchHidesFirst) {
  view.commandNotchVisible = true;
  engine.startTransition(DS::noSpeech);
  main.runUntilIdle();
  EXPECT_EQ(sink.writes.front(), "0 notch=0/spring");
  EXPECT_EQ(view.renderedState, DS::idleResting);
  main.advance(55ms);
  EXPECT_EQ(view.renderedState, DS::noSpeech);
}

TEST_F(PillTransitionEngineTest, RandomChangesEndIdleShowingTheLastTarget) {
  std::mt19937 random(35);
  for (int round = 0; round < 40; ++round) {
    DS last = view.renderedState;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i) {
      last = allDisplayStates()[random() % kDisplayStateCount];
      view.reduceMotion = random() % 5 == 0;
      view.recordingIsPTT = random() % 2 == 0;
      engine.startTransition(last);
      main.advance(std::chrono::milliseconds(random() % 120));
    }
    main.advance(1s);
    ASSERT_FALSE(engine.isRunning()) << round;
    ASSERT_EQ(view.renderedState, last) << round;
    EXPECT_EQ(view.contentOpacity, 1);
    EXPECT_EQ(view.contentScale, 1);
    EXPECT_EQ(view.contentYOffset, 0);
    EXPECT_TRUE(view.interactivePillBodyVisible);
    EXPECT_TRUE(view.interactivePillFooterVisible);
  }
  log->recentEntries(1);  // waits until the log has written every record
  std::size_t started = 0, ended = 0;
  for (const auto& record : journal.records()) {
    if (record.eventCode == "floating_pill.transition.started")
      ++started;
    else
      ++ended;
  }
  EXPECT_EQ(started, ended);
}

}  // namespace
}  // namespace tavrin::ui::pill
