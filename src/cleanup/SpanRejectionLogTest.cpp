#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>

#include "cleanup/SpanDetection.h"
#include "foundation/DiagnosticLog.h"

namespace tavrin::cleanup::StructuredSpanGuard {
namespace {

using foundation::DiagnosticLog;

TEST(SpanRejectionLogTest, ReachesTheDiagnosticLogWithContentRedacted) {
  DetectedSpan span;
  span.kind = SpanKind::email;
  span.rawText = "joe at example dot io";
  span.formatted = "jim@example.io";
  span.sourceLetters = "joe";
  EXPECT_FALSE(validate(span));

  const std::vector<DiagnosticLog::Entry> entries = DiagnosticLog::shared()->recentEntries(50);
  auto rejection = std::find_if(entries.rbegin(), entries.rend(), [](const DiagnosticLog::Entry& entry) {
    return entry.eventCode == "structured.validation_reject";
  });
  ASSERT_NE(rejection, entries.rend());
  EXPECT_EQ(rejection->category, "structured");
  EXPECT_EQ(rejection->level, DiagnosticLog::Level::debug);
  EXPECT_EQ(rejection->message, "Structured span candidate rejected");
  EXPECT_EQ(rejection->metadata.at("kind"), "email");
  EXPECT_EQ(rejection->metadata.at("reason"), "letter_mismatch");
  EXPECT_EQ(rejection->metadata.at("raw"), DiagnosticLog::redactMetadataValue("raw", span.rawText));
  EXPECT_EQ(rejection->metadata.at("formatted"),
            DiagnosticLog::redactMetadataValue("formatted", span.formatted));
  EXPECT_EQ(rejection->metadata.at("raw").find("joe"), std::string::npos);
  EXPECT_EQ(rejection->metadata.at("formatted").find("jim"), std::string::npos);
  EXPECT_EQ(rejection->metadata.size(), 4u);
}

size_t timeLimitEntries(std::string_view kind) {
  const std::vector<DiagnosticLog::Entry> entries = DiagnosticLog::shared()->recentEntries(200);
  return static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const DiagnosticLog::Entry& entry) {
        return entry.eventCode == "structured.pattern_time_limit" && entry.metadata.at("kind") == kind;
      }));
}

std::string repeated(std::string_view piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(SpanTimeLimitTest, APatternOutOfTimeProtectsNothingOfItsKindAndLogsOnce) {
  // Every word starts an e-mail or web address that never completes: the patterns
  // backtrack over the rest of the run from every start.
  const std::string text =
      "write joe@example.io or call 555-123-4567 " + repeated("a-", 20'000) + " " + repeated("www.-", 8'000);
  const size_t emailBefore = timeLimitEntries("email");
  const size_t urlBefore = timeLimitEntries("url");
  const GuardResult result = apply(text);
  ASSERT_TRUE(std::holds_alternative<GuardPlan>(result));
  const GuardPlan& plan = std::get<GuardPlan>(result);
  ASSERT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.entries[0].kind, SpanKind::phone);
  EXPECT_EQ(plan.originalText, text);
  EXPECT_EQ(plan.shieldedText.size(),
            text.size() - plan.entries[0].rawText.size() + plan.entries[0].placeholder.size());
  EXPECT_EQ(timeLimitEntries("email"), emailBefore + 1);
  EXPECT_EQ(timeLimitEntries("url"), urlBefore + 1);
}

TEST(SpanTimeLimitTest, LongOrdinaryTextStaysWellWithinTheLimit) {
  const std::string text =
      repeated("please write to sky.blue@example.io or see www.example.com/docs today ", 1000);
  const size_t emailBefore = timeLimitEntries("email");
  const size_t urlBefore = timeLimitEntries("url");
  const GuardPlan plan = std::get<GuardPlan>(apply(text));
  EXPECT_EQ(plan.entries.size(), 2000u);
  EXPECT_EQ(timeLimitEntries("email"), emailBefore);
  EXPECT_EQ(timeLimitEntries("url"), urlBefore);
}

}  // namespace
}  // namespace tavrin::cleanup::StructuredSpanGuard
