#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/pipeline/PipelineTestPaster.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/RecordingBackups.h"
#include "app/session/ShortcutPress.h"
#include "app/speech/SpeechModel.h"
#include "audio/RecordingBackup.h"
#include "foundation/JsonCoding.h"
#include "foundation/UnsavedChanges.h"
#include "library/SnippetStore.h"
#include "library/history/TranscriptionHistory.h"
#include "pipeline/VoiceActivity.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/StderrCapture.h"

namespace tavrin::app {
namespace {

using testing::AppStateKit;
using Metadata = foundation::DiagnosticLog::Metadata;
using State = app::State;
using Outcome = library::TranscriptionOutcome;
using EventType = library::ActivityEventType;
using pipeline::FakeTranscriptionEngine;
using testing::pipelineSpeech;
using testing::PipelineTestPaster;

// The kit as a dictation needs it: the scripted detector loaded, the log on virtual time
// and the scripted paster.
void preparePipelineKit(AppStateKit& kit, std::shared_ptr<insertion::TextPasting> paster) {
  kit.useLogOnVirtualClock();
  kit.services.transcriber = kit.engine;
  kit.services.vadProcessor = kit.vad;
  kit.services.paster = std::move(paster);
}

struct PipelineFixture : ::testing::Test {
  void SetUp() override {
    preparePipelineKit(kit, paster);
    state = kit.make();
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    CaptureSessionTestKit::progress(state->captureSession()).captureEpoch = 7;
    state->saveRecentContentOnThisMac = true;
    state->transcriptionHistory().setContentRetentionEnabled(true);
  }

  std::filesystem::path backupFolder() const {
    return kit.environment->directories().recordingBackupDirectory();
  }
  bool backupExists(const std::string& id) const {
    return std::filesystem::exists(backupFolder() / (id + ".raw"));
  }

  // Starts a run of the current epoch with a backup of the samples; returns the backup's id.
  std::string run(std::vector<float> samples, CaptureIntent intent = {},
                  std::optional<std::uint64_t> epoch = 7) {
    const auto id = audio::RecordingBackup::save(samples, backupFolder(), kit.main.clock());
    state->dictationPipeline().launchTranscriptionPipeline(
        {std::move(samples), id, std::move(intent), epoch, false, kit.main.clock().now()});
    kit.main.runUntilIdle();
    return id;
  }

  std::vector<library::TranscriptionEntry> history() const { return state->transcriptionHistory().entries(); }

  // A new app state on the same folders, transcribing under epoch 7 with an empty history; the
  // next transcript is "please send the report today".
  void relaunchToTranscribe() {
    state = kit.make();
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    CaptureSessionTestKit::progress(state->captureSession()).captureEpoch = 7;
    state->transcriptionHistory().clear();
    kit.engine->answers.push_back(std::string("please send the report today"));
  }

  AppStateKit kit;
  std::shared_ptr<PipelineTestPaster> paster = std::make_shared<PipelineTestPaster>();
  std::shared_ptr<AppState> state;
};

// Every end before a transcript, and the transcript's own ends: state, pill, history,
// backup, retry fields and event.
TEST_F(PipelineFixture, EachEndLeavesStatePillHistoryBackupAndRetryFields) {
  using Simple = TransientPillState::Simple;
  pipeline::VADResult empty;
  pipeline::VADResult background;
  background.samples = pipelineSpeech(100);
  background.speechChunkCount = 3;
  background.speechProminenceDb = 4.9f;
  background.maxSpeechProbability = 0.71f;
  // What the detector raises when its model gives a NaN.
  const auto nan = std::make_exception_ptr(pipeline::VADException::predictionFailed(
      "The model run failed: silero_vad_v6: output \"output\" holds a NaN or an infinity"));
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::optional<pipeline::VADResult> pass;
    std::optional<float> probeMax;
    std::optional<FakeTranscriptionEngine::Answer> answer;
    const char* event;
    std::optional<Outcome> outcome;
    std::optional<Simple> notice;
    std::optional<PillErrorState::Kind> card;
    bool backupKept;
    bool retryKept;
    const char* messagePart;
    std::exception_ptr vadFailure{};  // raised by whichever of the pass and the probe the gate runs
  };
  const Case cases[] = {
      {"silence",
       std::vector<float>(16000, 0.0f),
       {},
       {},
       {},
       "energy.pregate.reject",
       Outcome::noSpeech,
       Simple::noSpeech,
       {},
       false,
       false,
       "Energy pre-gate"},
      {"gate found nothing",
       pipelineSpeech(32000),
       empty,
       {},
       {},
       "vad.filter.no_speech",
       Outcome::noSpeech,
       Simple::noSpeech,
       {},
       false,
       false,
       "VAD skipping transcription: no speech detected"},
      {"gate found background",
       pipelineSpeech(40000),
       background,
       {},
       {},
       "vad.filter.no_speech",
       Outcome::noSpeech,
       Simple::noSpeech,
       {},
       false,
       false,
       "(prominence=4.9dB, maxProb=0.71)"},
      {"probe below 0.4",
       pipelineSpeech(31999),
       {},
       0.39f,
       {},
       "vad.probe.no_speech",
       Outcome::noSpeech,
       Simple::noSpeech,
       {},
       false,
       false,
       "(maxProb=0.390)"},
      // A detector that fails keeps every sample: the recording is transcribed as it is.
      {"gate pass fails on a NaN",
       pipelineSpeech(32000),
       {},
       {},
       FakeTranscriptionEngine::Answer(std::string("please send the report today")),
       "vad.filter.failed",
       Outcome::success,
       {},
       {},
       false,
       false,
       "VAD filtering failed; transcribing unfiltered audio",
       nan},
      {"gate probe fails on a NaN",
       pipelineSpeech(31999),
       {},
       {},
       FakeTranscriptionEngine::Answer(std::string("please send the report today")),
       "vad.probe.failed",
       Outcome::success,
       {},
       {},
       false,
       false,
       "VAD probe failed; proceeding with transcription",
       nan},
      {"engine refuses short audio",
       pipelineSpeech(4000),
       {},
       {},
       FakeTranscriptionEngine::tooShort(),
       "transcription.audio_too_short",
       Outcome::tooShort,
       Simple::tooShort,
       {},
       false,
       false,
       "Audio below"},
      {"engine fails",
       pipelineSpeech(20000),
       {},
       {},
       std::make_exception_ptr(std::runtime_error("decoder crashed")),
       "transcription.failed",
       Outcome::failed,
       {},
       PillErrorState::Kind::transcriptionFailed,
       true,
       true,
       "Transcription failed"},
      // Only the recogniser's typed refusal means too short; another text saying so is a failure.
      {"other error saying too short",
       pipelineSpeech(20000),
       {},
       {},
       std::make_exception_ptr(std::runtime_error("input too short for cache")),
       "transcription.failed",
       Outcome::failed,
       {},
       PillErrorState::Kind::transcriptionFailed,
       true,
       true,
       "Transcription failed"},
      {"non-speech tag",
       pipelineSpeech(20000),
       {},
       {},
       FakeTranscriptionEngine::Answer(std::string("[BLANK_AUDIO]")),
       "transcription.empty",
       Outcome::noSpeech,
       Simple::noSpeech,
       {},
       false,
       false,
       "Transcription empty after STT"},
      {"transcript",
       pipelineSpeech(20000),
       {},
       {},
       FakeTranscriptionEngine::Answer(std::string("please send the report today")),
       "transcription.success",
       Outcome::success,
       {},
       {},
       false,
       false,
       "Transcription completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    auto casePaster = std::make_shared<PipelineTestPaster>();
    preparePipelineKit(caseKit, casePaster);
    if (c.pass) caseKit.vad->passes.emplace_back(*c.pass);
    if (c.probeMax) caseKit.vad->probes.emplace_back(pipeline::VADProbeResult{*c.probeMax, 0, 1});
    if (c.answer) caseKit.engine->answers.push_back(*c.answer);
    if (c.vadFailure) {
      caseKit.vad->passes.emplace_back(c.vadFailure);
      caseKit.vad->probes.emplace_back(c.vadFailure);
    }
    auto s = caseKit.make();
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    const auto folder = caseKit.environment->directories().recordingBackupDirectory();
    const auto id = audio::RecordingBackup::save(c.samples, folder, caseKit.main.clock());
    s->dictationPipeline().launchTranscriptionPipeline(
        {c.samples, id, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();

    EXPECT_EQ(s->captureSession().state().get(), State::ready);
    const auto events = caseKit.records(c.event);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_NE(events[0].message.find(c.messagePart), std::string::npos) << events[0].message;
    if (c.vadFailure) {
      EXPECT_TRUE(events[0].metadata.contains("error"));  // redacted in the log
      EXPECT_EQ(caseKit.engine->received, std::vector<std::vector<float>>{c.samples});
    }
    const auto entries = s->transcriptionHistory().entries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].outcome, *c.outcome);
    EXPECT_EQ(entries[0].sttEngine, "Parakeet v3");
    EXPECT_DOUBLE_EQ(entries[0].durationSeconds, static_cast<double>(c.samples.size()) / 16000.0);
    if (c.notice) {
      EXPECT_EQ(s->pillPresenter().transientFeedback().get(), TransientPillState(*c.notice));
    }
    if (c.card) {
      ASSERT_TRUE(s->pillPresenter().pillErrorState().get());
      EXPECT_EQ(s->pillPresenter().pillErrorState().get()->kind, *c.card);
    }
    EXPECT_EQ(std::filesystem::exists(folder / (id + ".raw")), c.backupKept);
    EXPECT_EQ(s->captureSession().progress().pendingRetryAudio.has_value(), c.retryKept);
    EXPECT_EQ(s->captureSession().progress().pendingRetryBackupID.has_value(), c.retryKept);
    EXPECT_FALSE(s->captureSession().isTranscriptionWatchdogArmed());
    if (c.retryKept) {
      EXPECT_EQ(*s->captureSession().progress().pendingRetryAudio, c.samples);
    }
  }
}

TEST_F(PipelineFixture, GateBoundariesChooseProbeOrPassAndPadShortInput) {
  struct Case {
    std::size_t samples;
    float amplitude;
    bool reachesEngine;
    bool fullPass;
    std::size_t engineSamples;
  };
  // 0.0039 and 0.004: RMS of a square wave equals its amplitude.
  const Case cases[] = {{16000, 0.0039f, false, false, 0}, {16000, 0.004f, true, false, 16000},
                        {31999, 0.1f, true, false, 31999}, {32000, 0.1f, true, true, 32000},
                        {4800, 0.1f, true, false, 4800},   {4801, 0.1f, true, false, 16000},
                        {15999, 0.1f, true, false, 16000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    SCOPED_TRACE(c.amplitude);
    AppStateKit caseKit;
    preparePipelineKit(caseKit, std::make_shared<PipelineTestPaster>());
    auto s = caseKit.make();
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    std::vector<float> samples(c.samples);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? -1.0f : 1.0f) * c.amplitude;
    s->dictationPipeline().launchTranscriptionPipeline(
        {samples, std::nullopt, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    ASSERT_EQ(caseKit.engine->received.size(), c.reachesEngine ? 1U : 0U);
    if (!c.reachesEngine) continue;
    EXPECT_EQ(caseKit.engine->received[0].size(), c.engineSamples);
    EXPECT_EQ(caseKit.vad->passSampleCounts.size(), c.fullPass ? 1U : 0U);
    EXPECT_EQ(caseKit.vad->probeSampleCounts.size(), c.fullPass ? 0U : 1U);
    EXPECT_TRUE(caseKit.engine->receivedTerms[0].empty());
  }
}

// The recogniser hears the dictionary's terms while the dictionary steers dictation.
TEST_F(PipelineFixture, TheDictionarysTermsReachTheRecogniserWhileItSteersDictation) {
  library::CustomVocabulary::saveEntries(
      {library::CustomVocabulary::entryFromDraft("A", "Kubernetes", "", kit.main.clock().now())},
      state->vocabularyContext());
  for (const bool steering : {true, false}) {
    state->dictionaryBoostingEnabled = steering;
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    run(pipelineSpeech(40000));
    ASSERT_FALSE(kit.engine->receivedTerms.empty());
    EXPECT_EQ(kit.engine->receivedTerms.back(),
              steering ? std::vector<std::string>{"Kubernetes"} : std::vector<std::string>{});
  }
}

TEST_F(PipelineFixture, ADictationIsInsertedWithOneSpaceAndRecorded) {
  kit.engine->answers.push_back(std::string("please send the report today"));
  const auto id = run(pipelineSpeech(40000));
  ASSERT_EQ(paster->pasted.size(), 1U);
  EXPECT_TRUE(paster->pasted[0].ends_with("today ") || paster->pasted[0].ends_with(". "))
      << paster->pasted[0];
  EXPECT_FALSE(paster->pasted[0].ends_with("  "));
  const auto entries = history();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].eventType, EventType::textInserted);
  ASSERT_TRUE(entries[0].retainedContent);
  EXPECT_EQ(entries[0].retainedContent->copyText, state->statusLines().lastTranscription().get());
  EXPECT_FALSE(backupExists(id));
  const auto complete = kit.records("transcription.complete");
  ASSERT_EQ(complete.size(), 1U);
  EXPECT_EQ(complete[0].metadata.at("inputStrategy"), "raw_after_vad_gate");
  EXPECT_EQ(complete[0].metadata.at("filteredInputSamples"), "40000");
  const auto success = kit.records("transcription.success");
  ASSERT_EQ(success.size(), 1U);
  EXPECT_TRUE(success[0].metadata.contains("keyUpToCompletionMs"));
  EXPECT_EQ(kit.records("paste.success.ax").size(), 1U);
  // The whole recording reaches the engine, not the gate's trimmed samples.
  EXPECT_EQ(kit.engine->received[0].size(), 40000U);
}

// On a disk too full for the history file, a dictation's backup stays until the file holds its
// entry: the pill says so once and stderr says why; the save is tried again every half minute,
// and the backups go once one works. The entry takes the backup's identifier, so a launch
// after a kill knows the recording as dealt with.
TEST_F(PipelineFixture, ADictationTheHistoryFileCannotHoldKeepsItsBackupUntilASaveWorks) {
  // The recordings' backups reached the disk before it filled.
  const auto samples = pipelineSpeech(40000);
  const auto first = audio::RecordingBackup::save(samples, backupFolder(), kit.main.clock());
  const auto second = audio::RecordingBackup::save(samples, backupFolder(), kit.main.clock());
  const auto dictate = [&](std::string words, const std::string& id) {
    kit.engine->answers.push_back(std::move(words));
    state->dictationPipeline().launchTranscriptionPipeline(
        {samples, id, {}, 7, false, kit.main.clock().now()});
    kit.main.runUntilIdle();
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
  };
  const auto reread = [&] {
    return library::TranscriptionHistory(kit.environment->directories(), kit.defaults(), kit.main,
                                         kit.environment->diagnosticLog())
        .entries();
  };
  testsupport::FileSizeLimit full(16);
  testsupport::StderrCapture stderrLines;
  dictate("please send the report today", first);
  const auto said = stderrLines.finish();
  EXPECT_NE(said.find("could not save the history file"), std::string::npos) << said;
  ASSERT_EQ(history().size(), 1U);
  EXPECT_EQ(history()[0].id, foundation::Uuid::parse(first));
  EXPECT_TRUE(backupExists(first)) << "the recording's only copy on disk";
  const auto card = state->pillPresenter().pillErrorState().get();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->kind, PillErrorState::Kind::diskWriteFailed);
  EXPECT_NE(card->body.find("history could not be saved"), std::string::npos) << card->body;
  EXPECT_EQ(kit.records("backup.kept_for_history").size(), 1U);

  state->pillPresenter().dismissPillError();
  dictate("and the slides", second);
  EXPECT_FALSE(state->pillPresenter().pillErrorState().get()) << "said once";
  kit.main.advance(std::chrono::seconds(31));
  EXPECT_TRUE(backupExists(first) && backupExists(second)) << "the disk is still full";
  EXPECT_TRUE(reread().empty());

  full.lift();
  kit.main.advance(std::chrono::seconds(30));
  EXPECT_FALSE(backupExists(first));
  EXPECT_FALSE(backupExists(second));
  const auto onDisk = reread();
  ASSERT_EQ(onDisk.size(), 2U);
  EXPECT_EQ(onDisk[0].id, foundation::Uuid::parse(second));
  EXPECT_EQ(onDisk[1].id, foundation::Uuid::parse(first));
}

// At quit the history is saved once more for the backups still waiting on it; one it cannot
// save either stays for the recovery at the next launch, which records it once.
TEST_F(PipelineFixture, AtQuitTheHistoryIsSavedOnceMoreOrItsBackupLeftForTheNextLaunch) {
  for (const bool spaceAtQuit : {true, false}) {
    SCOPED_TRACE(spaceAtQuit ? "space back at quit" : "still full at quit");
    relaunchToTranscribe();
    const auto samples = pipelineSpeech(40000);
    const auto id = audio::RecordingBackup::save(samples, backupFolder(), kit.main.clock());
    std::optional<testsupport::FileSizeLimit> full(std::in_place, 16);
    state->dictationPipeline().launchTranscriptionPipeline(
        {samples, id, {}, 7, false, kit.main.clock().now()});
    kit.main.runUntilIdle();
    ASSERT_TRUE(backupExists(id));
    if (spaceAtQuit) full.reset();
    state.reset();
    full.reset();
    EXPECT_EQ(backupExists(id), !spaceAtQuit);

    state = kit.make();
    kit.engine->answers.push_back(std::string("please send the report today"));
    auto recovering = runtime::spawn(kit.main, state->recordingBackups().recoverStrandedBackups());
    kit.main.runUntilIdle();
    EXPECT_FALSE(backupExists(id));
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].id, foundation::Uuid::parse(id));
    EXPECT_EQ(entries[0].outcome, spaceAtQuit ? Outcome::success : Outcome::stale);
    state.reset();
  }
}

// A dictation made on a disk that is already full has no backup; its record waits in memory
// all the same, and reaches the history file once space comes back: by the half-minute
// retry, or at quit.
TEST_F(PipelineFixture, ADictationWithoutABackupReachesTheHistoryFileByTheRetryOrAtQuit) {
  const auto onDisk = [&] {
    return library::TranscriptionHistory(kit.environment->directories(), kit.defaults(), kit.main,
                                         kit.environment->diagnosticLog())
        .entries();
  };
  for (const bool atQuit : {false, true}) {
    SCOPED_TRACE(atQuit ? "at quit" : "by the retry");
    relaunchToTranscribe();
    const auto pastedBefore = paster->pasted.size();
    std::optional<testsupport::FileSizeLimit> full(std::in_place, 16);
    state->dictationPipeline().launchTranscriptionPipeline(
        {pipelineSpeech(40000), std::nullopt, {}, 7, false, kit.main.clock().now()});
    kit.main.runUntilIdle();
    EXPECT_EQ(paster->pasted.size(), pastedBefore + 1) << "the text lands";
    ASSERT_EQ(history().size(), 1U);
    kit.main.advance(std::chrono::seconds(31));
    EXPECT_TRUE(onDisk().empty()) << "the disk is still full";
    full.reset();
    if (atQuit)
      state.reset();
    else
      kit.main.advance(std::chrono::seconds(30));
    const auto entries = onDisk();
    ASSERT_EQ(entries.size(), 1U);
    ASSERT_TRUE(entries[0].retainedContent);
    EXPECT_NE(entries[0].retainedContent->previewText.find("report today"), std::string::npos);
  }
}

// A dictation's backup waits on the history file for as long as the disk stays full: the
// sweep, which removes day-old backups once the launch's recovery has run, leaves it.
TEST_F(PipelineFixture, TheSweepLeavesABackupWaitingOnTheHistoryFileHoweverOld) {
  auto recovering = runtime::spawn(kit.main, state->recordingBackups().recoverStrandedBackups());
  kit.main.runUntilIdle();
  kit.engine->answers.push_back(std::string("please send the report today"));
  const auto samples = pipelineSpeech(40000);
  const auto id = audio::RecordingBackup::save(samples, backupFolder(), kit.main.clock());
  testsupport::FileSizeLimit full(16);
  state->dictationPipeline().launchTranscriptionPipeline({samples, id, {}, 7, false, kit.main.clock().now()});
  kit.main.runUntilIdle();
  kit.main.advance(std::chrono::hours(25));
  state->recordingBackups().sweepRecordingBackups();
  EXPECT_TRUE(backupExists(id)) << "the recording's only copy on disk";
  full.lift();
  kit.main.advance(std::chrono::seconds(30));
  EXPECT_FALSE(backupExists(id));
}

// A dictation the user deletes while its record is owed takes its recording's backup along, on
// a data disk that is full: one whose backup waits for the history file, deleted or cleared, and
// one that a launch took back from a quit's kept file, with its backup from the run that made
// it. The next launch with space, and its recovery, bring none of them back.
TEST_F(PipelineFixture, ADictationDeletedWhileItIsOwedTakesItsBackupAlong) {
  struct Case {
    std::string name;
    bool takenBack;  // from a quit's kept file, else just dictated
    bool clear;      // Clear Activity, else the delete of the record
  };
  const Case cases[] = {
      {"waiting for the history file, deleted", false, false},
      {"waiting for the history file, cleared", false, true},
      {"taken back from a kept file, deleted", true, false},
  };
  const auto samples = pipelineSpeech(40000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.reset();
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, kit.environment->directories().applicationSupportDirectory, 1 << 20);
    relaunchToTranscribe();
    const auto id = audio::RecordingBackup::save(samples, backupFolder(), kit.main.clock());
    const auto record = foundation::Uuid::parse(id);
    ASSERT_TRUE(record);
    if (c.takenBack) {
      // An earlier run's quit kept the record beside the history file.
      library::TranscriptionEntry kept{.id = *record, .timestamp = kit.main.clock().now()};
      const foundation::KeptChangesPlaces places{state->transcriptionHistory().fileURL().parent_path(), {}};
      std::ofstream(places.files("history-unsaved.json").front().file, std::ios::binary) << places.marked(
          foundation::Json::object({{"records", foundation::Json::array({foundation::encodeJsonValue(
                                                    kept, foundation::JsonCodingOptions::referenceDate())})},
                                    {"removed", foundation::Json::array()}}));
      state.reset();
      dataDisk->fill();
      state = kit.make();
      auto recovering = runtime::spawn(kit.main, state->recordingBackups().recoverStrandedBackups());
      kit.main.runUntilIdle();
    } else {
      dataDisk->fill();
      state->dictationPipeline().launchTranscriptionPipeline(
          {samples, id, {}, 7, false, kit.main.clock().now()});
      kit.main.runUntilIdle();
    }
    ASSERT_EQ(history().size(), 1U);
    ASSERT_TRUE(backupExists(id)) << "the recording's only copy on disk";
    c.clear ? state->transcriptionHistory().clear() : state->transcriptionHistory().deleteEntry(*record);
    kit.main.runUntilIdle();
    EXPECT_FALSE(backupExists(id));
    state.reset();

    dataDisk->free();
    state = kit.make();
    kit.engine->answers.push_back(std::string("please send the report today"));
    auto recovering = runtime::spawn(kit.main, state->recordingBackups().recoverStrandedBackups());
    kit.main.runUntilIdle();
    EXPECT_TRUE(history().empty());
    EXPECT_FALSE(backupExists(id));
    state.reset();
  }
}

TEST_F(PipelineFixture, InsertionOutcomesDecideCardNoticeAndHistory) {
  using Result = insertion::InsertionResult;
  using Transport = insertion::InsertionTransport;
  struct Case {
    Result result;
    Transport transport;
    const char* event;
    std::optional<EventType> entry;
    std::optional<Outcome> outcome;
    bool card;
  };
  const Case cases[] = {
      {Result::verified, Transport::cmdv, "paste.success.cmdv", EventType::textInserted, Outcome::success,
       false},
      {Result::clipboardOnly, Transport::cmdv, "paste.clipboard.only", EventType::textInserted,
       Outcome::success, false},
      {Result::unverified, Transport::keystroke, "paste.unverified", EventType::textInserted,
       Outcome::success, false},
      // A failed insertion keeps the text the card calls ready.
      {Result::failed, Transport::ax, "paste.failed", EventType::savedAfterInterruption, Outcome::stale,
       true},
      {Result::secureInputBlocked, Transport::ax, "paste.secure_input_blocked", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    AppStateKit caseKit;
    auto casePaster = std::make_shared<PipelineTestPaster>();
    casePaster->outcome.result = c.result;
    casePaster->outcome.transport = c.transport;
    preparePipelineKit(caseKit, casePaster);
    caseKit.engine->answers.push_back(std::string("please send the report today"));
    auto s = caseKit.make();
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    s->transcriptionHistory().setContentRetentionEnabled(true);
    s->dictationPipeline().launchTranscriptionPipeline(
        {pipelineSpeech(20000), std::nullopt, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    EXPECT_EQ(caseKit.records(c.event).size(), 1U);
    EXPECT_EQ(s->captureSession().state().get(), State::ready);
    const auto entries = s->transcriptionHistory().entries();
    ASSERT_EQ(entries.size(), c.entry ? 1U : 0U);
    if (c.entry) {
      EXPECT_EQ(entries[0].eventType, *c.entry);
      EXPECT_EQ(entries[0].outcome, *c.outcome);
      EXPECT_TRUE(entries[0].retainedContent);
    }
    EXPECT_EQ(s->pillPresenter().pillErrorState().get().has_value(), c.card);
    if (c.result == Result::secureInputBlocked) {
      EXPECT_EQ(s->pillPresenter().transientFeedback().get(),
                TransientPillState(TransientPillState::Simple::secureInputBlocked));
    }
  }
}

TEST_F(PipelineFixture, ACommandSnippetIsInsertedAsWrittenWithItsRoute) {
  library::Snippet snippet;
  snippet.id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  snippet.triggerPhrase = "my address";
  snippet.content = "1 Main Street";
  state->snippetStore().setSnippets({snippet});
  kit.engine->answers.push_back(std::string("My address."));
  CaptureIntent intent;
  intent.isCommandMode = true;
  run(pipelineSpeech(20000), intent);
  ASSERT_EQ(paster->pasted.size(), 1U);
  EXPECT_EQ(paster->pasted[0], "1 Main Street");
  const auto entries = history();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].eventType, EventType::snippetInserted);
  EXPECT_EQ(entries[0].source, library::ActivitySource::command);
  EXPECT_EQ(entries[0].commandRoute, cleanup::CommandRoute::snippetInsert);
  const auto route = kit.records("command.route.resolved");
  ASSERT_EQ(route.size(), 1U);
  EXPECT_EQ(route[0].metadata.at("commandRoute"), "snippet_insert");
}

// The watchdog, a newer capture and a late transcript: an older run never ends a newer capture.
TEST_F(PipelineFixture, RacesLeaveTheNewerCaptureAlone) {
  struct Case {
    const char* name;
    bool newCaptureAfterTimeout;
    bool transcriptArrives;
  };
  const Case cases[] = {{"late transcript after timeout", false, true},
                        {"late transcript during a newer recording", true, true},
                        {"late failure during a newer recording", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    auto casePaster = std::make_shared<PipelineTestPaster>();
    preparePipelineKit(caseKit, casePaster);
    runtime::Completion<std::string> held;
    caseKit.engine->answers.push_back(held);
    auto s = caseKit.make();
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    s->transcriptionHistory().setContentRetentionEnabled(true);
    const auto folder = caseKit.environment->directories().recordingBackupDirectory();
    const auto samples = pipelineSpeech(20000);
    const auto id = audio::RecordingBackup::save(samples, folder, caseKit.main.clock());
    s->dictationPipeline().launchTranscriptionPipeline({samples, id, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    caseKit.main.advance(std::chrono::seconds(30));
    EXPECT_EQ(s->captureSession().state().get(), State::ready);
    EXPECT_EQ(s->statusLines().errorMessage().get(),
              "Transcription timed out. Press Right Super to try again.");
    EXPECT_EQ(caseKit.records("transcription.timeout").size(), 1U);

    CaptureIntent newer;
    newer.destination = RecordingDestination::cursor;
    if (c.newCaptureAfterTimeout) {
      ++CaptureSessionTestKit::progress(s->captureSession()).captureEpoch;
      CaptureSessionTestKit::setState(s->captureSession(), State::recording);
      CaptureSessionTestKit::setActiveCaptureIntent(s->captureSession(), newer);
    }
    if (c.transcriptArrives)
      held.resolve("please send the report today");
    else
      held.reject(std::make_exception_ptr(std::runtime_error("decoder crashed")));
    caseKit.main.runUntilIdle();

    EXPECT_TRUE(casePaster->pasted.empty());
    EXPECT_EQ(s->captureSession().state().get(), c.newCaptureAfterTimeout ? State::recording : State::ready);
    EXPECT_EQ(s->captureSession().activeCaptureIntent().has_value(), c.newCaptureAfterTimeout);
    EXPECT_FALSE(s->captureSession().progress().pendingRetryAudio.has_value());
    EXPECT_FALSE(s->pillPresenter().pillErrorState().get().has_value());
    const auto entries = s->transcriptionHistory().entries();
    ASSERT_EQ(entries.size(), 1U);
    if (c.transcriptArrives) {
      EXPECT_EQ(entries[0].outcome, Outcome::stale);
      EXPECT_EQ(entries[0].eventType, EventType::savedAfterInterruption);
      EXPECT_EQ(caseKit.pasteboard.plainText(), std::optional<std::string>("Please send the report today."));
      EXPECT_EQ(s->statusLines().lastTranscription().get(), caseKit.pasteboard.plainText());
      EXPECT_EQ(caseKit.records("transcription.stale_saved").size(), 1U);
      EXPECT_FALSE(std::filesystem::exists(folder / (id + ".raw")));
    } else {
      EXPECT_EQ(entries[0].outcome, Outcome::failed);
      // The failed run's backup stays for the recovery at the next launch.
      EXPECT_TRUE(std::filesystem::exists(folder / (id + ".raw")));
    }
  }
}

// An Ask that ends before its stream (no speech, too short, failed, timed out) takes its
// loading card or follow-up line with it, and the next Ask press is heard.
TEST_F(PipelineFixture, AnAskEndingBeforeItsStreamClosesItsCardAndTheAskKeyAnswersAgain) {
  struct Case {
    const char* name;
    bool followUp;
    std::vector<float> samples;
    std::optional<FakeTranscriptionEngine::Answer> answer;
    bool timesOut;
  };
  const auto failure = std::make_exception_ptr(std::runtime_error("decoder crashed"));
  const Case cases[] = {
      {"no speech", false, std::vector<float>(16000, 0.0f), {}, false},
      {"too short", false, pipelineSpeech(4000), FakeTranscriptionEngine::tooShort(), false},
      {"failed", false, pipelineSpeech(20000), failure, false},
      {"timed out", false, pipelineSpeech(20000), {}, true},
      {"follow-up without speech", true, std::vector<float>(16000, 0.0f), {}, false},
      {"follow-up too short", true, pipelineSpeech(4000), FakeTranscriptionEngine::tooShort(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    preparePipelineKit(caseKit, std::make_shared<PipelineTestPaster>());
    runtime::Completion<std::string> held;
    if (c.answer) caseKit.engine->answers.push_back(*c.answer);
    if (c.timesOut) caseKit.engine->answers.push_back(held);
    auto s = caseKit.make();
    s->ask().setCommandModeEnabled(true);
    CaptureIntent intent;
    intent.action = shortcuts::HotkeyAction::command;
    intent.isCommandMode = true;
    intent.isAssistantFollowUp = c.followUp;
    if (c.followUp) {
      AskTestKit::setAnswerState(
          s->ask(), ask::AssistantTurnAnswerState{"T1", "Ask", "Ask", "the answer", {}, false, {}});
      AskTestKit::setFollowUpState(
          s->ask(), ask::AssistantTurnFollowUpState{ask::AssistantTurnFollowUpPhase::transcribing});
    } else {
      s->ask().presentAskLoadingAtRelease(intent);
    }
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    s->dictationPipeline().launchTranscriptionPipeline(
        {c.samples, std::nullopt, intent, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    if (c.timesOut) caseKit.main.advance(std::chrono::seconds(30));

    EXPECT_EQ(s->captureSession().state().get(), State::ready);
    EXPECT_FALSE(s->ask().provisionalAskLoadingSessionID());
    EXPECT_FALSE(s->ask().assistantTurnFollowUpState().get());
    const auto card = s->ask().assistantTurnAnswerState().get();
    EXPECT_EQ(card.has_value(), c.followUp && !s->pillPresenter().pillErrorState().get());
    if (card) {
      EXPECT_EQ(card->body, "the answer");
    }
    // Heard: without an account service the press, at its release, is answered with the card
    // that says so.
    s->shortcutPress().handleHotkeyAction(shortcuts::HotkeyAction::command, false, true);
    s->shortcutPress().handleHotkeyRelease(shortcuts::HotkeyAction::command);
    ASSERT_TRUE(s->pillPresenter().pillErrorState().get());
    EXPECT_EQ(s->pillPresenter().pillErrorState().get()->kind, PillErrorState::Kind::tavrinAccountRequired);
    if (c.timesOut) held.resolve("late");
    caseKit.main.runUntilIdle();
  }
}

TEST_F(PipelineFixture, TheTimeoutNamesTheDictateShortcutAndClearsAfterFifteenSeconds) {
  runtime::Completion<std::string> held;
  kit.engine->answers.push_back(held);
  run(pipelineSpeech(20000));
  kit.main.advance(std::chrono::seconds(30));
  ASSERT_TRUE(state->statusLines().errorMessage().get());
  kit.main.advance(std::chrono::seconds(15));
  EXPECT_FALSE(state->statusLines().errorMessage().get());
  // A watchdog firing after the state left transcribing changes nothing.
  CaptureSessionTestKit::setState(state->captureSession(), State::recording);
  const auto epoch = state->captureSession().progress().captureEpoch;
  state->captureSession().handleTranscriptionTimeout();
  EXPECT_EQ(state->captureSession().progress().captureEpoch, epoch);
  EXPECT_EQ(state->captureSession().state().get(), State::recording);
  held.resolve("late");
  kit.main.runUntilIdle();
}

// The recovery of stranded recordings takes only what an earlier run left: the audio held
// for a stall restart, a retry's backup and a capture's growing backup stay with this run.
TEST_F(PipelineFixture, TheStrandedRecoveryLeavesEveryBackupThisRunHolds) {
  const auto stranded = audio::RecordingBackup::save(pipelineSpeech(32000), backupFolder(), kit.main.clock());
  const auto heldForStall =
      audio::RecordingBackup::save(pipelineSpeech(32000), backupFolder(), kit.main.clock());
  CaptureSessionTestKit::monitor(state->captureSession()).heldStallBackupID = heldForStall;
  const auto heldForRetry =
      audio::RecordingBackup::save(pipelineSpeech(32000), backupFolder(), kit.main.clock());
  CaptureSessionTestKit::progress(state->captureSession()).pendingRetryBackupID = heldForRetry;
  const auto before = history().size();
  auto recovering = runtime::spawn(kit.main, state->recordingBackups().recoverStrandedBackups());
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.engine->received.size(), 1U);
  EXPECT_EQ(history().size(), before + 1) << "one entry, never a second copy of a held dictation";
  EXPECT_FALSE(backupExists(stranded));
  EXPECT_TRUE(backupExists(heldForStall));
  EXPECT_TRUE(backupExists(heldForRetry));
}

// A recording stranded for days (the app not started since) is recovered: the launch's sweep
// leaves it to the recovery, and only the sweep after the recovery takes what is left.
TEST_F(PipelineFixture, ARecordingStrandedForDaysIsRecoveredBeforeAnySweepTakesIt) {
  runtime::ManualClock threeDaysAgo(kit.main.clock().now() - std::chrono::hours(72));
  const auto stranded = audio::RecordingBackup::save(pipelineSpeech(32000), backupFolder(), threeDaysAgo);
  state->recordingBackups().sweepRecordingBackups();
  ASSERT_TRUE(backupExists(stranded)) << "the launch's sweep leaves it to the recovery";
  const auto before = history().size();
  auto recovering = runtime::spawn(kit.main, state->recordingBackups().recoverStrandedBackups());
  kit.main.runUntilIdle();
  EXPECT_EQ(history().size(), before + 1);
  EXPECT_FALSE(backupExists(stranded));
  EXPECT_EQ(kit.records("recovery.auto.success").size(), 1U);
}

TEST_F(PipelineFixture, ARetriedRunAdoptsTheEpochInForce) {
  CaptureSessionTestKit::progress(state->captureSession()).captureEpoch = 11;
  state->dictationPipeline().launchTranscriptionPipeline(
      {pipelineSpeech(20000), std::nullopt, {}, std::nullopt, false, std::nullopt});
  kit.main.runUntilIdle();
  EXPECT_EQ(paster->pasted.size(), 1U);
  EXPECT_EQ(kit.records("transcription.stale_saved").size(), 0U);
}

// A retry's text goes only into the field its dictation was recorded in, whichever window the
// user went to meanwhile: into that field while it is there; when it is gone, the card says so
// and the history keeps the text as not inserted. Where the program exposed no text field, the
// target is the window that had the keyboard at the press.
TEST_F(PipelineFixture, ARetryInsertsOnlyWhereItsDictationWasRecorded) {
  using insertion::InsertionResult;
  using insertion::InsertionTransport;
  using Placed = PipelineTestPaster::TargetedPaste;
  constexpr auto kUntouched = insertion::ClipboardRestoreOutcome::untouched;
  struct Case {
    const char* name;
    insertion::PasteOutcome retryOutcome;
    EventType entry;
    std::optional<PillErrorState> card;
    bool fieldExposed = true;
  };
  const Case cases[] = {
      {"the window is still there",
       {InsertionResult::verified, InsertionTransport::ax, kUntouched, std::nullopt},
       EventType::textInserted,
       std::nullopt},
      {"the window is gone",
       {InsertionResult::failed, InsertionTransport::cmdv, kUntouched,
        insertion::TargetedPasteFailureReason::targetStale},
       EventType::savedAfterInterruption,
       pill_errors::dictatedWindowGone()},
      {"a window without a text field is still there",
       {InsertionResult::unverified, InsertionTransport::cmdv, kUntouched, std::nullopt},
       EventType::textInserted,
       std::nullopt,
       false},
      {"a window without a text field is gone",
       {InsertionResult::failed, InsertionTransport::cmdv, kUntouched,
        insertion::TargetedPasteFailureReason::targetMissing},
       EventType::savedAfterInterruption,
       pill_errors::dictatedWindowGone(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    auto casePaster = std::make_shared<PipelineTestPaster>();
    preparePipelineKit(caseKit, casePaster);
    caseKit.engine->answers.push_back(std::make_exception_ptr(std::runtime_error("the engine stopped")));
    caseKit.engine->answers.push_back(std::string("please send the report today"));
    auto s = caseKit.make();
    s->transcriptionHistory().setContentRetentionEnabled(true);
    // The key press found the editor's field (process 42) with the keyboard.
    insertion::PasteTarget editor;
    editor.pid = 42;
    if (c.fieldExposed) CaptureSessionTestKit::progress(s->captureSession()).dictationPasteTarget = editor;
    // The terminal's window 7 of process 43 had the keyboard.
    CaptureIntent intent;
    intent.keyboardWindowID = 7;
    intent.keyboardWindowPID = 43;
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    s->dictationPipeline().launchTranscriptionPipeline(
        {pipelineSpeech(20000), std::nullopt, intent, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    ASSERT_TRUE(s->pillPresenter().pillErrorState().get());
    ASSERT_EQ(s->pillPresenter().pillErrorState().get()->primaryAction, PillErrorAction::retryTranscription);

    casePaster->outcome = c.retryOutcome;
    s->captureSession().retryFailedTranscription();
    caseKit.main.runUntilIdle();
    EXPECT_EQ(casePaster->targetedPastes,
              (std::vector<Placed>{c.fieldExposed ? Placed{42, true, 0} : Placed{43, true, 7}}));
    EXPECT_EQ(casePaster->pasted.size(), 1U) << "nothing goes to the window that has the keyboard now";
    const auto entries = s->transcriptionHistory().entries();
    ASSERT_EQ(entries.size(), 1U) << "the retry's row replaces the failed one";
    const auto& newest = entries.front();
    EXPECT_EQ(newest.eventType, c.entry);
    EXPECT_TRUE(newest.retainedContent);
    EXPECT_EQ(s->pillPresenter().pillErrorState().get(), c.card);
  }
}

TEST_F(PipelineFixture, NoDetectorWhileItLoadsIsLoggedAndTheWholeRecordingTranscribed) {
  for (const auto status : {VADWarmupStatus::loading, VADWarmupStatus::failed}) {
    AppStateKit caseKit;
    preparePipelineKit(caseKit, std::make_shared<PipelineTestPaster>());
    caseKit.services.vadProcessor = nullptr;
    auto s = caseKit.make();
    CaptureSessionTestKit::setState(s->captureSession(), State::transcribing);
    s->speechModel().vadWarmupStatus = status;
    s->dictationPipeline().launchTranscriptionPipeline(
        {pipelineSpeech(40000), std::nullopt, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    EXPECT_EQ(caseKit.records("vad.model.not_ready_skip").size(),
              status == VADWarmupStatus::loading ? 1U : 0U);
    ASSERT_EQ(caseKit.engine->received.size(), 1U);
    EXPECT_EQ(caseKit.engine->received[0].size(), 40000U);
  }
}

// An own provider picked but not set up leaves the text as spoken: the pill says so once,
// not at every dictation.
TEST_F(PipelineFixture, AnOwnProviderWithoutItsKeyIsShownOnceOnThePill) {
  using Simple = TransientPillState::Simple;
  state->formatting().llmProviderStore().setActiveProvider(formatting::LLMProvider::groq);
  FormattingTestKit::setFormattingMode(state->formatting(), backend::FormattingMode::local);
  FormattingTestKit::setLLMPostProcessingEnabled(state->formatting(), true);
  kit.engine->answers.push_back(std::string("um please send the report today"));
  run(pipelineSpeech(40000));
  ASSERT_EQ(paster->pasted.size(), 1U);
  EXPECT_NE(paster->pasted[0].find("um please send"), std::string::npos) << "left as spoken";
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(),
            TransientPillState(Simple::smartFormattingDisabled));
  state->pillPresenter().publishTransientFeedback(std::nullopt);
  CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
  kit.engine->answers.push_back(std::string("um another one"));
  run(pipelineSpeech(40000));
  ASSERT_EQ(paster->pasted.size(), 2U);
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(), std::nullopt);
  // Set up, the provider is no reason for the notice.
  AppStateKit readyKit;
  preparePipelineKit(readyKit, std::make_shared<PipelineTestPaster>());
  auto ready = readyKit.make();
  auto& providers = ready->formatting().llmProviderStore();
  providers.setActiveProvider(formatting::LLMProvider::ollama);
  providers.ensureConfig(formatting::LLMProvider::ollama);
  auto configs = providers.configs();
  configs[formatting::LLMProvider::ollama].selectedModel = "m";
  providers.setConfigs(configs);
  ASSERT_EQ(providers.setupGap(formatting::LLMProvider::ollama), std::nullopt);
  FormattingTestKit::setFormattingMode(ready->formatting(), backend::FormattingMode::local);
  FormattingTestKit::setLLMPostProcessingEnabled(ready->formatting(), true);
  CaptureSessionTestKit::setState(ready->captureSession(), State::transcribing);
  readyKit.engine->answers.push_back(std::string("um a third one"));
  ready->dictationPipeline().launchTranscriptionPipeline(
      {pipelineSpeech(40000), std::nullopt, {}, std::nullopt, false, std::nullopt});
  readyKit.main.runUntilIdle();
  EXPECT_NE(ready->pillPresenter().transientFeedback().get(),
            TransientPillState(Simple::smartFormattingDisabled));
}

// A local formatter that AI clean-up should have but cannot get is logged at every dictation,
// with the capture's keys, while the pill says it once.
TEST_F(PipelineFixture, AnUnusableOwnProviderIsLoggedWithTheCaptureKeysAtEveryDictation) {
  state->formatting().updateFormattingMode(backend::FormattingMode::local, "test",
                                           formatting::LLMProvider::groq);
  for (const std::size_t dictations : {1U, 2U}) {
    SCOPED_TRACE(dictations);
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    kit.engine->answers.push_back(std::string("um please send the report today"));
    run(pipelineSpeech(40000));
    const auto records = kit.records("llm.config.skipped");
    ASSERT_EQ(records.size(), dictations);
    const auto& record = records.back();
    EXPECT_EQ(record.level, foundation::DiagnosticLog::Level::warning);
    EXPECT_EQ(record.category, "keychain");
    EXPECT_EQ(record.message, "AI Cleanup enabled but no usable config (provider: groq)");
    EXPECT_EQ(record.metadata.count("deterministicFastPathV2Enabled"), 1U) << "the capture's keys";
    EXPECT_EQ(record.metadata.count("llmRuntimeKind"), 0U) << "no managed local facts for an own provider";
  }
  EXPECT_EQ(paster->pasted.size(), 2U);
}

}  // namespace
}  // namespace tavrin::app
