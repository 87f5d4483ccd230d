#include "pipeline/TranscriptionEngine.h"

#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "foundation/JsonCoding.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::pipeline {
namespace {

TEST(TranscriptionEngineTest, TheRegistryAlwaysStoresTheOneEngine) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> systemLog;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"parakeetV3", {}},
      {"whisperLarge", {"Migrated legacy transcription engine selection from whisperLarge to parakeetV3"}},
  };
  for (const auto& c : cases) {
    runtime::VirtualExecutor main;
    foundation::InMemoryUserDefaults defaults;
    foundation::CapturingLogSink journal;
    if (c.stored) defaults.setString("selectedTranscriptionEngine", *c.stored);
    TranscriptionEngineRegistry registry(main, defaults, journal);
    EXPECT_EQ(registry.selectedEngineID().get(), TranscriptionEngineID::parakeetV3);
    EXPECT_EQ(defaults.string("selectedTranscriptionEngine"), "parakeetV3");
    EXPECT_EQ(journal.messages(), c.systemLog);
    for (const auto& record : journal.records()) {
      EXPECT_EQ(record.category, "engineRegistry");
      EXPECT_EQ(record.type, foundation::UnifiedLogType::error);
    }
  }
}

TEST(TranscriptionEngineTest, ChangingTheSelectionPublishesThenStores) {
  runtime::VirtualExecutor main;
  foundation::InMemoryUserDefaults defaults;
  foundation::CapturingLogSink journal;
  TranscriptionEngineRegistry registry(main, defaults, journal);
  defaults.remove("selectedTranscriptionEngine");
  int changes = 0;
  auto subscription = registry.selectedEngineID().subscribe([&](auto, auto) { ++changes; });
  registry.setSelectedEngineID(TranscriptionEngineID::parakeetV3);
  main.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(defaults.string("selectedTranscriptionEngine"), "parakeetV3");
}

TEST(TranscriptionEngineTest, RawValuesAndProgressEquality) {
  EXPECT_EQ(rawValue(TranscriptionEngineID::parakeetV3), "parakeetV3");
  EXPECT_EQ(foundation::fromWireValue<TranscriptionEngineID>("parakeetV3"),
            TranscriptionEngineID::parakeetV3);
  EXPECT_EQ(foundation::fromWireValue<TranscriptionEngineID>("parakeetV2"), std::nullopt);
  EXPECT_EQ(foundation::decodeJson<TranscriptionEngineID>(R"("parakeetV3")"),
            TranscriptionEngineID::parakeetV3);
  EXPECT_THROW(foundation::decodeJson<TranscriptionEngineID>(R"("whisper")"), foundation::JsonDecodingError);
  EXPECT_EQ(foundation::encodeJson(TranscriptionEngineID::parakeetV3), R"("parakeetV3")");
  using Phase = TranscriptionWarmupProgress::Phase;
  EXPECT_EQ(foundation::fromWireValue<Phase>("loading"), Phase::loading);
  EXPECT_EQ(foundation::fromWireValue<Phase>("compiling"), std::nullopt);
  EXPECT_EQ(rawValue(Phase::downloading), "downloading");

  TranscriptionWarmupProgress unsaid;
  unsaid.phase = Phase::downloading;
  auto saidFalse = unsaid;
  saidFalse.reusedCachedFiles = false;
  EXPECT_NE(unsaid, saidFalse);
  EXPECT_NE(unsaid, TranscriptionWarmupProgress{});
}

}  // namespace
}  // namespace tavrin::pipeline
