// Input the backend (or whatever answers in its place) may send to hurt the reader:
// every prefix of a valid line, deep nesting, very long texts, numbers out of range.
// Each must read or fail with the decoding error, never crash or over-allocate.

#include <gtest/gtest.h>

#include <string>

#include "backend/StreamDecodeCases.h"
#include "backend/TavrinAskDraftStreamEvent.h"
#include "backend/TavrinAssistantRunStreamEvent.h"
#include "backend/TavrinErrorEnvelopes.h"
#include "backend/TavrinSessionEnvelope.h"
#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;

TEST(TavrinHostileInput, EveryTruncationOfAValidLineFailsToDecode) {
  for (const auto& c : testing::askDraftStreamCases()) {
    if (!c.expected) continue;
    for (std::size_t length = 0; length < c.json.size(); ++length) {
      const auto prefix = c.json.substr(0, length);
      SCOPED_TRACE(prefix);
      EXPECT_FALSE(decodes<TavrinAskDraftStreamEvent>(prefix));
    }
  }
}

TEST(TavrinHostileInput, DeepNestingIsADecodingError) {
  const std::size_t depth = 100000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  const std::string objects = [&] {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += R"({"a":)";
    s += "1";
    s += std::string(depth, '}');
    return s;
  }();
  for (const auto& nested : {arrays, objects}) {
    EXPECT_FALSE(
        decodes<TavrinAskDraftStreamEvent>(R"({"type":"draft_delta","text":"x","extra":)" + nested + "}"));
    EXPECT_FALSE(decodes<TavrinAIErrorEnvelope>(R"({"error":)" + nested + "}"));
    EXPECT_FALSE(decodes<TavrinAssistantRunStreamEvent>(nested));
  }
}

TEST(TavrinHostileInput, LongTextsReadWhole) {
  const std::string big(4 * 1024 * 1024, 'x');
  const auto event = decode<TavrinAskDraftStreamEvent>(R"({"type":"draft_delta","text":")" + big + R"("})");
  EXPECT_EQ(std::get<TavrinAskDraftStreamEvent::DraftDelta>(event.event).text.size(), big.size());
  EXPECT_FALSE(decodes<TavrinAskDraftStreamEvent>(R"({"type":")" + big + R"(","text":"x"})"));
}

TEST(TavrinHostileInput, WholeNumbersOutOfRangeOrWithFractionsFail) {
  const std::string head = R"({"error":"e","message":"m","statusCode":)";
  EXPECT_TRUE(decodes<TavrinHTTPErrorEnvelope>(head + "-9223372036854775808}"));
  for (const auto number :
       {"9223372036854775808", "18446744073709551616", "1e400", "4.0e2", "400.0", "-0.5"}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(decodes<TavrinHTTPErrorEnvelope>(head + number + "}"));
  }
}

TEST(TavrinHostileInput, DatesAreReadStrictlyInWholeSeconds) {
  struct Case {
    std::string_view text;
    bool reads;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"2026-03-01T08:05:09Z", true},
           {"2026-03-01T09:05:09+01:00", true},
           {"2026-03-01T08:05:09.000Z", false},
           {"2026-03-01T08:05:09", false},
           {"2026-03-01 08:05:09Z", false},
           {"2026-02-30T08:05:09Z", false},
           {"2026-03-01T24:05:09Z", false},
           {"26-03-01T08:05:09Z", false},
           {"", false},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(
        decodes<TavrinSyncSummary>(R"({"enabled":true,"lastSyncedAt":")" + std::string(c.text) + R"("})"),
        c.reads);
  }
  EXPECT_EQ(decode<TavrinSyncSummary>(R"({"enabled":true,"lastSyncedAt":"2026-03-01T09:05:09+01:00"})")
                .lastSyncedAt,
            testing::utc(2026, 3, 1, 8, 5, 9));
}

}  // namespace
}  // namespace tavrin::backend
