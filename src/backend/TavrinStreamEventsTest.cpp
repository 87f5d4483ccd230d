#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "backend/StreamDecodeCases.h"
#include "backend/WireTestSupport.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::backend {
namespace {

template <class Event>
void expectDecodeTable(const std::vector<testing::EventCase<Event>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.json);
    if (c.expected) {
      ASSERT_TRUE(testing::decodes<Event>(c.json));
      const auto event = testing::decode<Event>(c.json);
      EXPECT_EQ(event, *c.expected);
      EXPECT_EQ(event.type(), c.expected->type());
    } else {
      EXPECT_FALSE(testing::decodes<Event>(c.json));
    }
  }
}

TEST(TavrinAskDraftStreamEvent, DecodeTable) { expectDecodeTable(testing::askDraftStreamCases()); }

TEST(TavrinAssistantTurnStreamEvent, DecodeTable) { expectDecodeTable(testing::turnStreamCases()); }

TEST(TavrinAssistantRunStreamEvent, DecodeTable) { expectDecodeTable(testing::runStreamCases()); }

TEST(TavrinAskDraftStreamEvent, ALineIsTrimmedAndAnEmptyLineCarriesNoEvent) {
  using E = TavrinAskDraftStreamEvent;
  const E delta{E::DraftDelta{" Hi ", {}}};
  for (const auto line :
       {R"({"type":"draft_delta","text":" Hi "})", "  {\"type\":\"draft_delta\",\"text\":\" Hi \"}\r",
        "\t{\"type\":\"draft_delta\",\"text\":\" Hi \"}\u2028"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(E::fromLine(line), delta);
  }
  for (const auto line : {"", " ", "\r", "\t \u2029"}) {
    EXPECT_EQ(E::fromLine(line), std::nullopt);
  }
  EXPECT_THROW(E::fromLine(" {\"type\":\"draft\"} "), TavrinJSON::DecodingError);
}

TEST(TavrinAskDraftStreamEvent, ADecodingErrorSaysWhatWasWrongAndWhere) {
  struct Case {
    std::string_view line;
    foundation::JsonDecodingErrorCode code;
    std::string_view path;
  };
  using Code = foundation::JsonDecodingErrorCode;
  for (const auto& c : std::initializer_list<Case>{
           {R"({"type":"response","response":{"contractVersion":"c","turnId":"T","outcome":"success",)"
            R"("operation":"insert","text":"t","reason":"r"}})",
            Code::missingKey, "response.issues"},
           {R"({"type":"error","error":{"code":"teapot","message":"m"}})", Code::unknownEnumValue,
            "error.code"},
           {R"({"type":"draft_delta","text":null})", Code::nullValue, "text"},
           {R"({"type":"Response"})", Code::unknownEnumValue, "type"},
           {R"({"type":"draft_delta","text":"x")", Code::malformedJson, ""},
       }) {
    SCOPED_TRACE(c.line);
    try {
      TavrinJSON::decoder.decode<TavrinAskDraftStreamEvent>(c.line);
      ADD_FAILURE() << "decoded";
    } catch (const TavrinJSON::DecodingError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

TEST(TavrinAskDraftStreamEvent, DeltasAreEqualOnlyWithEqualTextsAndKinds) {
  using E = TavrinAskDraftStreamEvent;
  EXPECT_EQ((E{E::DraftDelta{"a", {}}}), (E{E::DraftDelta{"a", {}}}));
  EXPECT_NE((E{E::DraftDelta{"a", {}}}), (E{E::DraftDelta{"a", TavrinAskDraftKind::draft}}));
  EXPECT_NE((E{E::DraftDelta{"a", TavrinAskDraftKind::answer}}),
            (E{E::DraftDelta{"a", TavrinAskDraftKind::draft}}));
  EXPECT_NE((E{E::DraftDelta{"a", {}}}), (E{E::DraftDelta{"b", {}}}));
}

TEST(TavrinAssistantTurnStreamEvent, AnswerStartNeverEqualsAnswerDone) {
  const TavrinAssistantTurnResponse response{};
  EXPECT_NE(TavrinAssistantTurnStreamEvent{assistantstream::AnswerStart{response}},
            TavrinAssistantTurnStreamEvent{assistantstream::AnswerDone{response}});
}

TEST(TavrinStreamEvents, EventTypeWireValues) {
  EXPECT_EQ(wireValue(TavrinAskDraftStreamEvent::EventType::draftDelta), "draft_delta");
  EXPECT_EQ(wireValue(TavrinAssistantRunStreamEvent::EventType::runStart), "run_start");
  EXPECT_EQ(fromWireValue<TavrinAssistantTurnStreamEvent::EventType>("progress"), std::nullopt);
  EXPECT_EQ(fromWireValue<TavrinAssistantTurnStreamEvent::EventType>("answer_done"),
            TavrinAssistantTurnStreamEvent::EventType::answerDone);
}

// The fuzz target's seed corpus holds every input of the decode tables above, one file
// each. Run with TAVRIN_WRITE_FUZZ_CORPUS=1 to add the files for new table rows.
TEST(TavrinStreamEvents, FuzzCorpusHoldsEveryDecodeTableInput) {
  const auto corpus = testsupport::sourceDir() / "fuzz" / "corpus" / "backend_wire";
  std::set<std::string> present;
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      present.insert(bytes.str());
    }
  }
  const bool write = std::getenv("TAVRIN_WRITE_FUZZ_CORPUS") != nullptr;
  for (const auto& input : testing::allStreamDecodeInputs()) {
    if (present.contains(input)) continue;
    if (write) {
      std::filesystem::create_directories(corpus);
      const auto name = "seed-" + std::to_string(std::hash<std::string>{}(input)) + ".json";
      std::ofstream(corpus / name, std::ios::binary) << input;
      present.insert(input);
    } else {
      ADD_FAILURE() << "missing from " << corpus << ": " << input;
    }
  }
}

}  // namespace
}  // namespace tavrin::backend
