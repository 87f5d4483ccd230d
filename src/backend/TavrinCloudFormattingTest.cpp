#include "backend/TavrinCloudFormatting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/TavrinAssistantInstruction.h"
#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;
using testing::encode;
using Entry = TavrinCloudFormattingRequest::VocabularyEntry;

TEST(TavrinCloudFormattingRequest, EncodesKeysInFieldOrderAndRoundTrips) {
  struct Case {
    TavrinCloudFormattingRequest request;
    std::string_view json;
  };
  const std::vector<Case> cases = {
      {{"hello world", {}}, R"({"transcript":"hello world"})"},
      {{"ship it", std::vector<Entry>{{"Kubernetes", "container platform"}, {"Tavrin", {}}}},
       R"({"transcript":"ship it","vocabulary":[{"term":"Kubernetes","description":"container platform"},{"term":"Tavrin"}]})"},
      {{"quote \" and \\ and\nnewline", {}}, R"({"transcript":"quote \" and \\ and\nnewline"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(encode(c.request), c.json);
    EXPECT_EQ(decode<TavrinCloudFormattingRequest>(c.json), c.request);
  }
}

TEST(TavrinCloudFormattingResponse, ReadsOptionalOutcomeAndIssues) {
  using Code = TavrinManagedAIIssueCode;
  struct Case {
    std::string_view json;
    TavrinCloudFormattingResponse expected;
  };
  const std::vector<Case> cases = {
      {R"({"contractVersion":"formatting-v1","text":"Hi."})", {"formatting-v1", {}, {}, "Hi."}},
      {R"({"contractVersion":"v","outcome":null,"issues":null,"text":"t","model":"m"})", {"v", {}, {}, "t"}},
      {R"({"contractVersion":"v","outcome":"needs_input","issues":[{"code":"missing_selection","field":null},{"code":"missing_contact_name","field":"name"}],"text":""})",
       {"v", TavrinManagedAIOutcome::needsInput,
        std::vector<TavrinManagedAIIssue>{{Code::missingSelection, {}}, {Code::missingContactName, "name"}},
        ""}},
      {R"({"contractVersion":"v","outcome":"success","issues":[],"text":"t"})",
       {"v", TavrinManagedAIOutcome::success, std::vector<TavrinManagedAIIssue>{}, "t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto response = decode<TavrinCloudFormattingResponse>(c.json);
    EXPECT_EQ(response, c.expected);
    EXPECT_EQ(decode<TavrinCloudFormattingResponse>(encode(response)), response);
  }
}

TEST(TavrinCloudFormattingResponse, FailsOnUnknownOutcomeOrIssueCodeOrMissingRequiredKeys) {
  for (
      const auto json : {
          R"({"contractVersion":"v","outcome":"done","text":"t"})",
          R"({"contractVersion":"v","outcome":"needsInput","text":"t"})",
          R"({"contractVersion":"v","issues":[{"code":"missing_selection"},{"code":"missing_coffee"}],"text":"t"})",
          R"({"contractVersion":"v","issues":{},"text":"t"})",
          R"({"contractVersion":"v"})",
          R"({"text":"t"})",
          R"({"contractVersion":"v","text":null})",
      }) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodes<TavrinCloudFormattingResponse>(json));
  }
}

TEST(TavrinCloudFormatting, EnumerationWireValues) {
  EXPECT_EQ(wireValue(FormattingMode::cloud), "cloud");
  EXPECT_EQ(fromWireValue<FormattingMode>("local"), FormattingMode::local);
  EXPECT_EQ(fromWireValue<FormattingMode>("Local"), std::nullopt);
  EXPECT_EQ(allCases<FormattingMode>(), (std::array{FormattingMode::local, FormattingMode::cloud}));
  EXPECT_EQ(encode(FormattingMode::cloud), R"("cloud")");
  EXPECT_EQ(decode<FormattingMode>(R"("local")"), FormattingMode::local);
  EXPECT_FALSE(decodes<FormattingMode>(R"("remote")"));
  EXPECT_EQ(fromWireValue<TavrinManagedAIIssueCode>("missing_time_entry_note"),
            TavrinManagedAIIssueCode::missingTimeEntryNote);
}

TEST(TavrinAssistantInstructions, EncodeEveryKeyInFieldOrder) {
  using Scope = TavrinAssistantInstructionScopeType;
  EXPECT_EQ(
      encode(
          TavrinAssistantInstructionUpsertRequest{"assistant-instructions-v1", Scope::context, "email", ""}),
      R"({"contractVersion":"assistant-instructions-v1","scopeType":"context","scopeKey":"email","content":""})");
  const TavrinAssistantInstructionsResponse list{
      "assistant-instructions-v1",
      {{Scope::global, "writing", "Be brief.", "2026-03-01T08:05:09.123Z"},
       {Scope::tool, "x", "y", "not a date"}}};
  const std::string json =
      R"({"contractVersion":"assistant-instructions-v1","instructions":[)"
      R"({"scopeType":"global","scopeKey":"writing","content":"Be brief.","updatedAt":"2026-03-01T08:05:09.123Z"},)"
      R"({"scopeType":"tool","scopeKey":"x","content":"y","updatedAt":"not a date"}]})";
  EXPECT_EQ(encode(list), json);
  EXPECT_EQ(decode<TavrinAssistantInstructionsResponse>(json), list);
  const TavrinAssistantInstructionUpsertResponse saved{"v1", {Scope::operation, "k", "c", "u"}};
  EXPECT_EQ(decode<TavrinAssistantInstructionUpsertResponse>(encode(saved)), saved);
}

TEST(TavrinAssistantInstructions, EveryFieldIsRequiredAndScopeTypesAreStrict) {
  EXPECT_TRUE(decodes<TavrinAssistantInstructionsResponse>(R"({"contractVersion":"v","instructions":[]})"));
  for (
      const auto json : {
          R"({"instructions":[]})",
          R"({"contractVersion":"v","instructions":[{"scopeType":"Global","scopeKey":"k","content":"c","updatedAt":"u"}]})",
          R"({"contractVersion":"v","instructions":[{"scopeType":"global","scopeKey":"k","content":"c"}]})",
          R"({"contractVersion":"v","instructions":[{"scopeType":"global","scopeKey":"k","content":null,"updatedAt":"u"}]})",
      }) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodes<TavrinAssistantInstructionsResponse>(json));
  }
  EXPECT_FALSE(decodes<TavrinAssistantInstructionUpsertResponse>(
      R"({"instruction":{"scopeType":"global","scopeKey":"k","content":"c","updatedAt":"u"}})"));
}

}  // namespace
}  // namespace tavrin::backend
