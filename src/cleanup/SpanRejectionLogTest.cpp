#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace tavrin::cleanup::StructuredSpanGuard
