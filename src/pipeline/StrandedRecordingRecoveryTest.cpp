#include "pipeline/StrandedRecordingRecovery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "audio/RecordingBackup.h"
#include "foundation/CapturingLogSink.h"
#include "pipeline/ParakeetTranscriptionCore.h"
#include "pipeline/PipelineTestSupport.h"
#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/ASRError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/SmallDisk.h"

namespace tavrin::pipeline {
namespace {

using audio::RecordingBackup;
using library::ActivityEventType;
using library::TranscriptionOutcome;

// What the scripted engine does with a recording, chosen by its first sample.
enum class Engine { text, blank, tooShort, fails };

class StrandedRecordingRecoveryTest : public ::testing::Test {
 protected:
  // A backup of `seconds` whose every sample is `level`: the scripted detector
  // reads the level as the speech probability of each chunk.
  std::string backup(float level, double seconds = 2.0) {
    main.advance(std::chrono::seconds(1));  // newest first: later backups list first
    return RecordingBackup::save(std::vector<float>(static_cast<std::size_t>(seconds * 16000), level),
                                 folder(), main.clock(), random);
  }

  std::filesystem::path folder() const { return root / "recording-backup"; }
  bool exists(const std::string& id) const { return std::filesystem::exists(folder() / (id + ".raw")); }

  void run(bool withDetector, std::set<std::string> held = {}) {
    run(withDetector ? &detector : nullptr, std::move(held));
  }
  void run(VADProcessing* chosen, std::set<std::string> held = {}) {
    StrandedRecordingRecovery recovery({folder(), history, *log.log, main.clock(), random});
    runtime::spawn(main, [&]() -> runtime::Task<> {
      auto pass = recovery.run(
          chosen,
          [this](std::vector<float> samples) -> runtime::Task<std::string> {
            engineSampleCounts.push_back(samples.size());
            switch (engine.at(samples.front())) {
              case Engine::text:
                co_return " recovered words\n";
              case Engine::blank:
                co_return " \n ";
              case Engine::tooShort:
                throw vocalframe::asr::ASRException::invalidAudioData();
              case Engine::fails:
                throw std::runtime_error("engine stalled");
            }
            co_return "";
          },
          [held](const std::string& id) { return held.contains(id); });
      co_await pass;
    });
    main.runUntilIdle();
  }

  std::vector<std::string> events() const {
    std::vector<std::string> codes;
    for (const auto& entry : log.log->recentEntries(100)) codes.push_back(entry.eventCode);
    return codes;
  }

  runtime::VirtualExecutor main;
  foundation::SeededRandomSource random{7};
  std::filesystem::path root =
      testsupport::processSandbox() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  foundation::AppDirectories directories{root / "data", root / "documents"};
  foundation::InMemoryUserDefaults defaults;
  testing::MemoryLog log;
  library::TranscriptionHistory history{directories, defaults, main, *log.log};
  std::map<float, Engine> engine = {{0.9f, Engine::text},
                                    {0.8f, Engine::blank},
                                    {0.75f, Engine::tooShort},
                                    {0.6f, Engine::fails},
                                    {0.0f, Engine::text}};
  VoiceActivityDetector detector{
      std::make_unique<VADProcessor>([](std::span<const float> input, auto, auto) { return input[64]; }),
      main};
  std::vector<std::size_t> engineSampleCounts;
};

TEST_F(StrandedRecordingRecoveryTest, NothingToRecoverLogsNothing) {
  run(true);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(history.entries().empty());
}

TEST_F(StrandedRecordingRecoveryTest, EachBackupEndsByItsOutcome) {
  struct Row {
    const char* name;
    float level;
    double seconds;
    std::string event;
    bool kept;
    bool inHistory;
  };
  const Row rows[] = {
      {"speech", 0.9f, 2.0, "recovery.auto.success", false, true},
      {"silence", 0.0f, 2.0, "recovery.auto.no_speech", false, false},
      {"blank transcript", 0.8f, 2.0, "recovery.auto.empty", false, false},
      {"too short for the engine", 0.75f, 0.2, "recovery.auto.failed", false, false},
      {"engine failure", 0.6f, 2.0, "recovery.auto.failed", true, false},
  };
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(backup(row.level, row.seconds));
  const auto held = backup(0.9f);
  run(true, {held});

  const auto codes = events();
  ASSERT_EQ(codes.size(), 1 + std::size(rows));
  EXPECT_EQ(codes[0], "recovery.auto.started");
  const auto started = log.entries("recovery.auto.started")[0].metadata;
  EXPECT_EQ(started.at("count"), "5");
  EXPECT_EQ(started.at("ids"), ids[4] + "," + ids[3] + "," + ids[2] + "," + ids[1] + "," + ids[0]);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(codes[std::size(rows) - i], row.event) << row.name;  // newest first
    EXPECT_EQ(exists(ids[i]), row.kept) << row.name;
  }
  EXPECT_TRUE(exists(held));
  const auto failures = log.entries("recovery.auto.failed");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].message, "Failed to recover stranded backup; kept for the next launch");
  EXPECT_EQ(failures[0].metadata.at("error"), "engine stalled");
  EXPECT_EQ(failures[1].message, "Failed to recover stranded backup; deleting");

  const auto entries = history.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, TranscriptionOutcome::stale);
  EXPECT_EQ(entries[0].eventType, ActivityEventType::savedAfterInterruption);
  EXPECT_EQ(entries[0].source, library::ActivitySource::dictation);
  EXPECT_EQ(entries[0].durationSeconds, 2.0);
  EXPECT_EQ(entries[0].timestamp, main.clock().now());
  ASSERT_TRUE(entries[0].retainedContent);
  EXPECT_EQ(entries[0].retainedContent->previewText, "recovered words");
  EXPECT_EQ(entries[0].retainedContent->copyText, "recovered words");
  EXPECT_FALSE(entries[0].sttEngine);
  const auto success = log.entries("recovery.auto.success")[0].metadata;
  EXPECT_EQ(success.at("textLength"), "15");
  EXPECT_EQ(success.at("durationSeconds"), "2.0");
}

TEST_F(StrandedRecordingRecoveryTest, ShortSpeechIsPaddedToOneSecondAndTheKeptStretchTranscribed) {
  backup(0.9f, 0.5);
  run(true);
  EXPECT_EQ(engineSampleCounts, std::vector<std::size_t>{16000});
  EXPECT_EQ(log.entries("recovery.auto.success").size(), 1u);
}

TEST_F(StrandedRecordingRecoveryTest, WithoutADetectorOrWhenItFailsTheWholeBackupIsTranscribed) {
  backup(0.0f, 3.0);
  run(false);
  EXPECT_EQ(engineSampleCounts, std::vector<std::size_t>{48000});

  VoiceActivityDetector failing{std::make_unique<VADProcessor>([](auto, auto, auto) -> float {
                                  throw VADException::predictionFailed("no model");
                                }),
                                main};
  engineSampleCounts.clear();
  backup(0.0f, 3.0);
  StrandedRecordingRecovery recovery({folder(), history, *log.log, main.clock(), random});
  runtime::spawn(main, [&]() -> runtime::Task<> {
    auto pass = recovery.run(
        &failing,
        [this](std::vector<float> samples) -> runtime::Task<std::string> {
          engineSampleCounts.push_back(samples.size());
          co_return "words";
        },
        nullptr);
    co_await pass;
  });
  main.runUntilIdle();
  EXPECT_EQ(engineSampleCounts, std::vector<std::size_t>{48000});
  EXPECT_EQ(log.entries("vad.filter.failed").size(), 1u);
  EXPECT_EQ(log.entries("recovery.auto.success").size(), 2u);
}

// The voice-activity model through the app's own processor, giving NaN: a NaN read as "no
// speech" kept none of the samples and deleted the backup. The pass fails as any failing
// model's does, and the whole backup is transcribed.
TEST_F(StrandedRecordingRecoveryTest, ANaNFromTheVoiceActivityModelKeepsTheSamples) {
  using vocalframe::foundation::TensorElementType;
  vocalframe::foundation::FakeModelRuntime runtime;
  const std::filesystem::path model = root / "silero_vad_v6.onnx";
  std::filesystem::create_directories(root);
  std::ofstream(model) << "model";
  runtime.addModel(model, {{{"input", TensorElementType::float32, {1, 576}},
                            {"state", TensorElementType::float32, {2, 1, 128}},
                            {"sr", TensorElementType::int64, {}}},
                           {{"output", TensorElementType::float32, {1, 1}},
                            {"stateN", TensorElementType::float32, {2, 1, 128}}},
                           [](auto, std::span<const vocalframe::foundation::TensorOutput> out) {
                             for (const auto& output : out)
                               if (output.name == "output")
                                 *static_cast<float*>(output.data) = std::numeric_limits<float>::quiet_NaN();
                           }});
  VoiceActivityDetector nan{VADProcessor::loadBundledModel(runtime, model), main};
  const std::string id = backup(0.0f, 3.0);
  run(&nan);
  EXPECT_EQ(engineSampleCounts, std::vector<std::size_t>{48000});
  EXPECT_EQ(log.entries("vad.filter.failed").size(), 1u);
  EXPECT_TRUE(log.entries("recovery.auto.no_speech").empty());
  EXPECT_EQ(log.entries("recovery.auto.success").size(), 1u);
}

// The recogniser through the app's own transcription core, counting frames its audio could
// not give: a count of none was read as no words, and the backup was deleted as "transcribed
// to empty text". The call fails as a NaN's does, and the backup is kept. Every published front
// end's count transcribes: the one that counts samples / 160 and the one of 2025 that counts
// one frame more.
TEST_F(StrandedRecordingRecoveryTest, ALengthFaultFromTheRecogniserKeepsTheBackupAsANaNDoes) {
  using vocalframe::asr::AsrModelLayout;
  using vocalframe::testing::JointStep;
  constexpr int kBlank = testing::FakeRecogniserModels::kBlank;
  const struct {
    const char* name;
    std::optional<int32_t> encoderLength;  // none: as many frames as the audio gives
    float probability;
    bool kept;
    AsrModelLayout layout = AsrModelLayout::split;
    int64_t frontEndExtraFrames = 0;
  } rows[] = {
      {"control: the words of 25 frames", std::nullopt, 0.9f, false},
      {"no frames counted", 0, 0.9f, true},
      {"one frame counted of 25", 1, 0.9f, true},
      {"more frames counted than the encoder gave", vocalframe::testing::FakeAsrModels::kFrames + 1, 0.9f,
       true},
      {"NaN in the joint", std::nullopt, std::numeric_limits<float>::quiet_NaN(), true},
      {"a published front end counting samples / 160", std::nullopt, 0.9f, false, AsrModelLayout::published},
      {"a published front end counting samples / 160 + 1", std::nullopt, 0.9f, false,
       AsrModelLayout::published, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakeRecogniserModels models;
    models.layout = row.layout;
    models.fakes.frontEndExtraFrames = row.frontEndExtraFrames;
    ParakeetV3Service service{{main, main, models, log.log}};
    const std::string id = backup(0.9f);
    StrandedRecordingRecovery recovery({folder(), history, *log.log, main.clock(), random});
    runtime::spawn(main, [&]() -> runtime::Task<> {
      auto warm = service.warmUp(nullptr);
      co_await warm;
      // The encoder's and the joint's faults come after the warm-up, which would refuse them.
      models.fakes.encoderLength = row.encoderLength;
      models.fakes.fallback = [&](int frame, int mark) {
        return frame == 3 && mark != 5 ? JointStep{5, row.probability, 1} : JointStep{kBlank, 1.0f, 1};
      };
      auto pass = recovery.run(
          nullptr, [&](std::vector<float> samples) { return service.transcribe(std::move(samples), {}); },
          nullptr);
      co_await pass;
    });
    main.runUntilIdle();
    EXPECT_EQ(exists(id), row.kept);
    EXPECT_EQ(events().back(), row.kept ? "recovery.auto.failed" : "recovery.auto.success");
    if (row.kept) RecordingBackup::remove(id, folder());
  }
  EXPECT_TRUE(log.entries("recovery.auto.empty").empty());
  ASSERT_EQ(history.entries().size(), 3u);
  for (const auto& entry : history.entries()) {
    ASSERT_TRUE(entry.retainedContent);
    EXPECT_EQ(entry.retainedContent->copyText, "he");
  }
}

TEST_F(StrandedRecordingRecoveryTest, WithoutContentRetentionTheEntryHasNoText) {
  history.setContentRetentionEnabled(false);
  backup(0.9f);
  run(true);
  const auto entries = history.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].retainedContent);
  EXPECT_EQ(entries[0].outcome, TranscriptionOutcome::stale);
}

// A recording is recovered at most once: its entry takes the backup's identifier, and a backup
// whose entry already reached the history file (a kill came between the save and the backup's
// removal) is removed, not transcribed again.
TEST_F(StrandedRecordingRecoveryTest, ABackupWhoseEntryIsInTheHistoryIsRemovedNotRecoveredAgain) {
  const auto recorded = backup(0.9f);
  const auto stranded = backup(0.9f);
  library::TranscriptionEntry delivered;
  delivered.id = *foundation::Uuid::parse(recorded);
  delivered.timestamp = main.clock().now();
  history.setEntries({delivered});
  ASSERT_TRUE(history.save());
  run(true);
  EXPECT_EQ(engineSampleCounts.size(), 1u) << "only the stranded one is transcribed";
  EXPECT_FALSE(exists(recorded));
  EXPECT_FALSE(exists(stranded));
  EXPECT_EQ(log.entries("recovery.auto.already_recorded").size(), 1u);
  const auto entries = history.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, *foundation::Uuid::parse(stranded));
  EXPECT_EQ(entries[1], delivered);

  // Another launch finds nothing left to recover.
  engineSampleCounts.clear();
  run(true);
  EXPECT_TRUE(engineSampleCounts.empty());
  EXPECT_EQ(history.entries().size(), 2u);
}

// On a disk too full for the history file, a recovered recording keeps its backup: the next
// launch recovers it then, once.
TEST_F(StrandedRecordingRecoveryTest, ARecoveryTheHistoryFileCannotHoldKeepsTheBackup) {
  const auto stranded = backup(0.9f);
  {
    testsupport::FileSizeLimit full(16);
    run(true);
  }
  EXPECT_EQ(history.entries().size(), 1u) << "in memory";
  EXPECT_TRUE(exists(stranded));
  EXPECT_EQ(log.entries("recovery.auto.success")[0].metadata.at("backupKept"), "true");

  library::TranscriptionHistory relaunched{directories, defaults, main, *log.log};
  EXPECT_TRUE(relaunched.entries().empty()) << "the file never held it";
  StrandedRecordingRecovery recovery({folder(), relaunched, *log.log, main.clock(), random});
  runtime::spawn(main, [&]() -> runtime::Task<> {
    auto pass = recovery.run(
        nullptr, [](std::vector<float>) -> runtime::Task<std::string> { co_return "recovered words"; },
        nullptr);
    co_await pass;
  });
  main.runUntilIdle();
  EXPECT_FALSE(exists(stranded));
  library::TranscriptionHistory third{directories, defaults, main, *log.log};
  ASSERT_EQ(third.entries().size(), 1u);
  EXPECT_EQ(third.entries()[0].id, *foundation::Uuid::parse(stranded));
}

// A dictation whose history save a full disk refused, its backup on disk, its record kept at
// quit in the session's runtime folder: a launch while the disk is still full takes the record
// back into the list, yet the file does not hold it, so its backup stays (neither deleted nor
// recovered a second time). A logout then clears the runtime folder; the launch after it, with
// room, recovers the recording from the backup into the history file once.
TEST_F(StrandedRecordingRecoveryTest, ABackupStaysUntilTheHistoryFileItselfHoldsItsRecord) {
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 512 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, root / "run", 256 * 1024);
  const auto spare = runtimeDisk->folder() / "Tavrin";
  const auto launch = [&] {
    return std::make_unique<library::TranscriptionHistory>(directories, defaults, main, *log.log, spare);
  };
  const auto recover = [&](library::TranscriptionHistory& history) {
    StrandedRecordingRecovery recovery({folder(), history, *log.log, main.clock(), random});
    runtime::spawn(main, [&]() -> runtime::Task<> {
      auto pass = recovery.run(
          nullptr,
          [this](std::vector<float> samples) -> runtime::Task<std::string> {
            engineSampleCounts.push_back(samples.size());
            co_return "recovered words";
          },
          nullptr);
      co_await pass;
    });
    main.runUntilIdle();
  };
  const auto dictated = backup(0.9f);
  auto history = launch();
  dataDisk->fill();
  library::TranscriptionEntry record;
  record.id = *foundation::Uuid::parse(dictated);
  record.timestamp = main.clock().now();
  history->setEntries({record});
  ASSERT_FALSE(history->save());
  ASSERT_TRUE(history->keepUnsavedChanges());
  history.reset();

  history = launch();
  ASSERT_EQ(history->entries().size(), 1u) << "taken back from the runtime folder";
  recover(*history);
  EXPECT_TRUE(exists(dictated)) << "the history file does not hold its record";
  EXPECT_TRUE(engineSampleCounts.empty()) << "nor is it recovered a second time";
  EXPECT_EQ(log.entries("recovery.auto.awaiting_history").size(), 1u);
  ASSERT_TRUE(history->keepUnsavedChanges());
  history.reset();

  runtimeDisk->clear();  // a logout
  dataDisk->free();
  history = launch();
  EXPECT_TRUE(history->entries().empty());
  recover(*history);
  EXPECT_EQ(engineSampleCounts.size(), 1u);
  EXPECT_FALSE(exists(dictated));
  ASSERT_EQ(history->entries().size(), 1u);
  EXPECT_TRUE(history->fileHoldsRecord(*foundation::Uuid::parse(dictated)));
}

}  // namespace
}  // namespace tavrin::pipeline
