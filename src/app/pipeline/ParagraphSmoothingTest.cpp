#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pipeline/DictationPipeline.h"

namespace tavrin::app {
namespace {

using Hint = cleanup::ParagraphBreakHint;
using Words = std::vector<std::string>;
using testing::AppStateKit;

struct HintCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::pair<Words, Words>> anchors;  // left and right anchor words of each hint
};

TEST(SpokenParagraphCommandHintsTest, FindCommandsWithTheWordsAroundThem) {
  const HintCase cases[] = {
      {"a command between sentences",
       "and that is all. New paragraph. Thanks again for the help",
       {{{"and", "that", "is", "all"}, {"thanks", "again", "for", "the", "help"}}}},
      {"a command at the very start or end yields none", "New paragraph hello there next paragraph", {}},
      {"windows line ends",
       "first line\r\nnext paragraph\r\nsecond line",
       {{{"first", "line"}, {"second", "line"}}}},
      {"old mac line ends",
       "first line\rparagraph break\rsecond line",
       {{{"first", "line"}, {"second", "line"}}}},
      {"paragraph break and case", "Um, well. PARAGRAPH   BREAK uh so then", {{{"well"}, {"so", "then"}}}},
      {"at most six anchor words a side",
       "one two three four five six seven eight new paragraph a b c d e f g h",
       {{{"three", "four", "five", "six", "seven", "eight"}, {"a", "b", "c", "d", "e", "f"}}}},
      {"two commands in order",
       "alpha new paragraph beta next paragraph gamma",
       {{{"alpha"}, {"beta", "next", "paragraph", "gamma"}},
        {{"alpha", "new", "paragraph", "beta"}, {"gamma"}}}},
      {"a word only containing the command is no command", "renew paragraphs often", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hints = DictationPipeline::spokenParagraphCommandHints(c.text);
    ASSERT_EQ(hints.size(), c.anchors.size());
    for (std::size_t i = 0; i < hints.size(); ++i) {
      EXPECT_EQ(hints[i].source, Hint::Source::explicitCommand);
      EXPECT_EQ(hints[i].leftAnchorWords, c.anchors[i].first);
      EXPECT_EQ(hints[i].rightAnchorWords, c.anchors[i].second);
      EXPECT_EQ(hints[i].confidence, 1.0);
      EXPECT_FALSE(hints[i].gapSeconds);
      EXPECT_FALSE(hints[i].estimatedBoundaryFraction);
    }
  }
}

struct FormattingDiagnosticsFixture : ::testing::Test {
  void SetUp() override { state = kit.make(); }
  runtime::WallTime now() const { return kit.main.clock().now(); }
  static std::string msSinceEpoch(runtime::WallTime time) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(FormattingDiagnosticsFixture, OnlyTheManagedLocalProviderHasFacts) {
  FormattingTestKit::setManagedLocalDaemonLastActivityAt(state->formatting(), now());
  EXPECT_TRUE(state->formatting().formattingDiagnosticsMetadata(std::nullopt).empty());
  EXPECT_TRUE(state->formatting().formattingDiagnosticsMetadata(formatting::LLMProvider::openai).empty());
  EXPECT_FALSE(
      state->formatting().formattingDiagnosticsMetadata(formatting::LLMProvider::managedLocal).empty());
}

TEST_F(FormattingDiagnosticsFixture, KeepAliveFactsAppearWhenSetAndAgesNeverGoNegative) {
  using namespace std::chrono_literals;
  const std::vector<std::string> keepAliveKeys = {
      "managedLocalDaemonLastActivityMs", "managedLocalDaemonLastActivityAgeMs",
      "managedLocalDaemonStopAtMs",       "managedLocalDaemonStopInMs",
      "managedLocalDaemonIdleSeconds",    "managedLocalDaemonStopReason"};
  struct Case {
    std::string_view name;
    std::optional<std::chrono::microseconds> activityOffset;  // from now
    std::optional<std::chrono::microseconds> stopOffset;
    std::optional<std::string> reason;
    std::map<std::string, std::string> expected;  // keep-alive keys only; the others must be absent
  };
  const auto t = now();
  const Case cases[] = {
      {"nothing scheduled", std::nullopt, std::nullopt, std::nullopt, {}},
      {"an activity 2.5005 s ago",
       -2'500'500us,
       std::nullopt,
       std::nullopt,
       {{"managedLocalDaemonLastActivityMs", msSinceEpoch(t - 2'500'500us)},
        {"managedLocalDaemonLastActivityAgeMs", "2501"}}},
      {"a stop scheduled in 597.4996 s with its reason",
       -2'500'400us,
       597'499'600us,
       "post_capture",
       {{"managedLocalDaemonLastActivityMs", msSinceEpoch(t - 2'500'400us)},
        {"managedLocalDaemonLastActivityAgeMs", "2500"},
        {"managedLocalDaemonStopAtMs", msSinceEpoch(t + 597'499'600us)},
        {"managedLocalDaemonStopInMs", "597500"},
        {"managedLocalDaemonIdleSeconds", "600"},
        {"managedLocalDaemonStopReason", "post_capture"}}},
      {"a stamp past now and a stop already due read as 0",
       3s,
       -1s,
       std::nullopt,
       {{"managedLocalDaemonLastActivityMs", msSinceEpoch(t + 3s)},
        {"managedLocalDaemonLastActivityAgeMs", "0"},
        {"managedLocalDaemonStopAtMs", msSinceEpoch(t - 1s)},
        {"managedLocalDaemonStopInMs", "0"},
        {"managedLocalDaemonIdleSeconds", "600"}}},
      {"a reason alone",
       std::nullopt,
       std::nullopt,
       "app_idle",
       {{"managedLocalDaemonStopReason", "app_idle"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormattingTestKit::setManagedLocalDaemonLastActivityAt(state->formatting(), std::nullopt);
    FormattingTestKit::setManagedLocalDaemonScheduledStopAt(state->formatting(), std::nullopt);
    if (c.activityOffset)
      FormattingTestKit::setManagedLocalDaemonLastActivityAt(state->formatting(), t + *c.activityOffset);
    if (c.stopOffset)
      FormattingTestKit::setManagedLocalDaemonScheduledStopAt(state->formatting(), t + *c.stopOffset);
    FormattingTestKit::setManagedLocalDaemonScheduledStopReason(state->formatting(), c.reason);
    const auto metadata =
        state->formatting().formattingDiagnosticsMetadata(formatting::LLMProvider::managedLocal);
    EXPECT_EQ(metadata.at("llmRuntimeKind"), "managedLlamaCpp");
    for (const auto& key : keepAliveKeys) {
      SCOPED_TRACE(key);
      const auto expected = c.expected.find(key);
      if (expected == c.expected.end())
        EXPECT_FALSE(metadata.contains(key));
      else
        EXPECT_EQ(metadata.contains(key) ? metadata.at(key) : "(absent)", expected->second);
    }
  }
}

}  // namespace
}  // namespace tavrin::app
