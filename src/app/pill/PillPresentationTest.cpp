#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;

class PillFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = kit.make();
    state->pillPresenter().setPillWindow(window);
  }
  void TearDown() override { state->pillPresenter().setPillWindow(nullptr); }

  AppStateKit kit;
  std::shared_ptr<FakePillWindow> window = std::make_shared<FakePillWindow>();
  std::shared_ptr<AppState> state;
};

// A card that answers Return and Escape takes the keyboard when it appears; a window manager
// that does not give it at once is asked twice more, 30 ms apart, and no more.
TEST_F(PillFocusTest, AnErrorCardTakesTheKeyboardWhenItAppears) {
  struct Case {
    bool becomesKey;
    int activationsAtOnce;
    int activationsInTheEnd;
  };
  for (const Case row : {Case{true, 1, 1}, Case{false, 1, 3}}) {
    SCOPED_TRACE(row.becomesKey ? "key at once" : "refused");
    window->becomesKey = row.becomesKey;
    window->keyWindow = false;
    window->reviewActivations = 0;
    state->pillPresenter().presentPillError(pill_errors::transcriptionFailed());
    EXPECT_EQ(window->reviewActivations, row.activationsAtOnce);
    kit.main.advance(29ms);
    EXPECT_EQ(window->reviewActivations, row.activationsAtOnce);
    kit.main.advance(1s);
    EXPECT_EQ(window->reviewActivations, row.activationsInTheEnd);
    // A card replacing one on screen finds the keyboard where the first one put it.
    state->pillPresenter().presentPillError(pill_errors::insertionFailed());
    kit.main.advance(1s);
    EXPECT_EQ(window->reviewActivations, row.activationsInTheEnd);
    state->pillPresenter().dismissPillError();
    kit.main.runUntilIdle();
  }
}

TEST_F(PillFocusTest, TheRetriesStopOnceTheCardIsGone) {
  window->becomesKey = false;
  state->pillPresenter().presentPillError(pill_errors::transcriptionFailed());
  state->pillPresenter().dismissPillError();
  kit.main.advance(1s);
  EXPECT_EQ(window->reviewActivations, 1);
}

TEST_F(PillFocusTest, AnAnswerTakesTheKeyboard) {
  ask::AssistantTurnAnswerState answer;
  answer.messages.push_back({"TURN-1", "question", "answer"});
  state->ask().showAssistantAnswerInPill(answer, false, true);
  EXPECT_EQ(window->reviewActivations, 1);
  EXPECT_TRUE(window->keyWindow);
}

}  // namespace
}  // namespace tavrin::app
