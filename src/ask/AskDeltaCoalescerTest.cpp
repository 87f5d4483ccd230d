#include "ask/AskDeltaCoalescer.h"

#include <gtest/gtest.h>

#include <string>

#include "ask/AssistantTurnState.h"

namespace tavrin::ask {
namespace {

using backend::TavrinAskDraftKind;
using Chunk = AskDeltaCoalescer::Chunk;

class AskDeltaCoalescerTest : public testing::Test {
 protected:
  double t = 0;
  AskDeltaCoalescer coalescer{[this] { return t; }};
};

TEST_F(AskDeltaCoalescerTest, ReleasesTheFirstDeltaThenAtMostEveryFiftyMilliseconds) {
  struct Step {
    double at;
    const char* text;
    std::optional<Chunk> released;
  };
  const Step steps[] = {
      {0.00, "He", Chunk{"He", std::nullopt}},
      {0.01, "l", std::nullopt},
      {0.02, "l", std::nullopt},
      {0.04, "o", std::nullopt},
      {0.05, " w", Chunk{"llo w", std::nullopt}},  // exactly 0.05 s after the last release
      {0.06, "o", std::nullopt},
      {-1.00, "r", std::nullopt},  // a clock that went back releases nothing by time
      {0.0999, "l", std::nullopt},
      {0.10, "d", Chunk{"orld", std::nullopt}},
  };
  for (const auto& step : steps) {
    t = step.at;
    EXPECT_EQ(coalescer.append(step.text, std::nullopt), step.released) << step.at;
  }
}

TEST_F(AskDeltaCoalescerTest, FiveHundredTwelveCharactersLeaveAtOnce) {
  coalescer.append("x", std::nullopt);
  t += 0.001;
  EXPECT_FALSE(coalescer.append(std::string(510, 'a'), std::nullopt));
  // Emoji with a skin-tone modifier: one character of eight bytes.
  EXPECT_FALSE(coalescer.append("\U0001F44B\U0001F3FD", std::nullopt)) << "511 characters wait";
  const auto chunk = coalescer.append("b", std::nullopt);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->text, std::string(510, 'a') + "\U0001F44B\U0001F3FD" + "b");
}

TEST_F(AskDeltaCoalescerTest, KindsFollowTheLatestDeltaThatNamesOne) {
  coalescer.append("first", std::nullopt);
  EXPECT_FALSE(coalescer.append("a", TavrinAskDraftKind::answer));
  EXPECT_FALSE(coalescer.append("b", std::nullopt));
  EXPECT_EQ(coalescer.flush(t), (Chunk{"ab", TavrinAskDraftKind::answer}));
  coalescer.append("c", TavrinAskDraftKind::answer);
  coalescer.append("d", TavrinAskDraftKind::draft);
  EXPECT_EQ(coalescer.flush(t), (Chunk{"cd", TavrinAskDraftKind::draft}));
  coalescer.append("e", std::nullopt);
  EXPECT_EQ(coalescer.flush(t), (Chunk{"e", std::nullopt})) << "a release forgets the kind";
}

TEST_F(AskDeltaCoalescerTest, AnEmptyFlushKeepsTheLastReleaseTime) {
  coalescer.append("x", std::nullopt);  // released at 0
  t = 0.04;
  EXPECT_FALSE(coalescer.flush(t));
  t = 0.05;
  EXPECT_EQ(coalescer.append("y", std::nullopt), (Chunk{"y", std::nullopt}))
      << "judged against the release at 0, not the empty flush";
}

TEST(AssistantTurnStateTest, EqualityIsFieldByFieldAndOrdered) {
  AssistantTurnAnswerMessage a{.id = "1", .userText = "q"};
  AssistantTurnAnswerMessage b{.id = "2", .userText = "r"};
  AssistantTurnAnswerState first{.sessionID = "s", .messages = {a, b}};
  AssistantTurnAnswerState swapped{.sessionID = "s", .messages = {b, a}};
  EXPECT_NE(first, swapped);
  auto missing = a;
  missing.missingScreenContext = true;
  EXPECT_NE(a, missing);
  auto zero = a;
  zero.selectedTextOriginalLength = 0;
  EXPECT_NE(a, zero);
  EXPECT_NE(AssistantTurnFollowUpState{}, AssistantTurnFollowUpState{.transcript = ""});
}

}  // namespace
}  // namespace tavrin::ask
