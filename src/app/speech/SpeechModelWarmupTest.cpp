#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/speech/SpeechModel.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalTestRig.h"
#include "speech/asr/ASRError.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/ModelHubTransport.h"
#include "speech/foundation/ModelRuntime.h"

namespace tavrin::app {
namespace {

using testing::AppStateKit;
using State = app::State;
using WarmupPhase = pipeline::TranscriptionWarmupProgress::Phase;

std::exception_ptr warmupOfflineError() {
  using vocalframe::foundation::TransportError;
  using vocalframe::foundation::TransportErrorKind;
  return std::make_exception_ptr(TransportError(TransportErrorKind::notConnectedToInternet, "offline"));
}

// A download's progress as the engine reports it.
pipeline::TranscriptionWarmupProgress downloadReport(double fraction, std::int64_t completedBytes,
                                                     std::int64_t totalBytes) {
  pipeline::TranscriptionWarmupProgress report;
  report.phase = WarmupPhase::downloading;
  report.fractionCompleted = fraction;
  report.completedBytes = completedBytes;
  report.totalBytes = totalBytes;
  return report;
}

// A second and a quarter of loud audio, as a dictation hands the engine.
std::vector<float> warmupTestRecording() {
  std::vector<float> samples(20000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? 0.1f : -0.1f;
  return samples;
}

struct WarmupFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    kit.services.transcriber = kit.engine;
    kit.engine->ready = false;
  }
  std::shared_ptr<AppState> make() {
    auto made = kit.make();
    CaptureSessionTestKit::setState(made->captureSession(), State::ready);
    return made;
  }
  AppStateKit kit;
};

TEST_F(WarmupFixture, OneAttemptAtATimeAndNoneOnceReady) {
  auto state = make();
  const auto first = state->speechModel().startSpeechModelWarmupIfNeeded("recording_start");
  const auto second = state->speechModel().startSpeechModelWarmupIfNeeded("foreground_transcription");
  ASSERT_TRUE(first && second);
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.engine->warmUps, 1);
  EXPECT_EQ(kit.records("model.warmup.start").size(), 1U);
  EXPECT_EQ(kit.records("model.warmup.success").size(), 1U);
  EXPECT_EQ(state->speechModel().modelWarmupStatus.get(), ModelWarmupStatus{ModelWarmupStatus::Ready{}});
  EXPECT_FALSE(state->speechModel().startSpeechModelWarmupIfNeeded("recording_start"));
  EXPECT_EQ(kit.records("model.warmup.start").size(), 1U);
}

TEST_F(WarmupFixture, ProgressIsPublishedEveryTimeAndLoggedOncePerPhaseAndTenth) {
  auto report = [](WarmupPhase phase, std::optional<double> fraction) {
    pipeline::TranscriptionWarmupProgress progress;
    progress.phase = phase;
    progress.fractionCompleted = fraction;
    return progress;
  };
  kit.engine->warmUpProgress = {report(WarmupPhase::downloading, 0.05),
                                report(WarmupPhase::downloading, 0.08), report(WarmupPhase::downloading, 0.1),
                                report(WarmupPhase::loading, std::nullopt)};
  std::vector<ModelWarmupStatus> seen;
  auto state = make();
  auto watching = state->speechModel().modelWarmupStatus.subscribe(
      [&](const auto&, const auto& now) { seen.push_back(now); });
  state->speechModel().startSpeechModelWarmupIfNeeded("bootstrap");
  kit.main.runUntilIdle();
  const auto logged = kit.records("model.warmup.progress");
  ASSERT_EQ(logged.size(), 3U);
  EXPECT_EQ(logged[0].metadata.at("progressPercent"), "5");
  EXPECT_EQ(logged[1].metadata.at("progressPercent"), "10");
  EXPECT_EQ(logged[2].metadata.at("phase"), "loading");
  EXPECT_TRUE(std::find(seen.begin(), seen.end(),
                        ModelWarmupStatus{ModelWarmupStatus::Loading{"Finishing speech model setup."}}) !=
              seen.end());
}

TEST_F(WarmupFixture, AFailureIsPublishedAndRetriedWhenTheNetworkReturns) {
  kit.engine->warmUpFailure = warmupOfflineError();
  auto state = make();
  CaptureSessionTestKit::setState(state->captureSession(), State::loading);
  state->speechModel().startSpeechModelWarmupIfNeeded("pre-onboarding");
  kit.main.runUntilIdle();
  const auto status = state->speechModel().modelWarmupStatus.get();
  const auto failed = std::get_if<ModelWarmupStatus::Failed>(&status.value);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->reason, ModelWarmupFailureReason::offline);
  EXPECT_EQ(state->statusLines().errorMessage().get(), failed->message);
  EXPECT_TRUE(state->speechModel().pendingConnectivityWarmupRetry);
  EXPECT_EQ(kit.records("model.warmup.failed")[0].metadata.at("classification"), "offline");
  EXPECT_EQ(state->speechModel().speechModelStatusTitle(), "You're offline");
  EXPECT_FALSE(state->speechModel().isSpeechModelStartupReady());

  kit.engine->warmUpFailure = nullptr;
  state->runtimeEvents().handleReachabilityChange(false);
  state->runtimeEvents().handleReachabilityChange(true);
  kit.main.runUntilIdle();
  const auto retries = kit.records("model.retry.requested");
  ASSERT_EQ(retries.size(), 1U);
  EXPECT_EQ(retries[0].metadata.at("source"), "connectivity_restored");
  EXPECT_EQ(retries[0].metadata.at("automatic"), "true");
  EXPECT_EQ(state->speechModel().modelWarmupStatus.get(), ModelWarmupStatus{ModelWarmupStatus::Ready{}});
}

// A failure that no download or retry mends is told apart from a damaged model: its texts, the
// log's classification and the diagnostics summary; neither waits for the network to return.
TEST_F(WarmupFixture, AMissingRuntimeIsNotTakenForADamagedModel) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    ModelWarmupFailureReason reason;
    const char* title;
    const char* detail;
  };
  const Case cases[] = {
      {"damaged model",
       std::make_exception_ptr(vocalframe::foundation::ModelLoadException::cacheCorrupted("/m", "empty")),
       ModelWarmupFailureReason::corruptedCache, "The local speech model needs to be refreshed",
       "Retry to download a clean copy."},
      {"runtime missing",
       std::make_exception_ptr(vocalframe::foundation::ModelRuntimeException(
           vocalframe::foundation::ModelRuntimeError::runtimeUnavailable, "libonnxruntime.so: not found")),
       ModelWarmupFailureReason::runtimeMissing, "The speech runtime is missing",
       "Install ONNX Runtime on this computer, then retry."},
      {"a file that does not load, not even afresh",
       std::make_exception_ptr(
           vocalframe::foundation::ModelLoadException::unloadable("/m/encoder.onnx", "bad")),
       ModelWarmupFailureReason::modelUnloadable, "The speech model does not load",
       "A speech model file does not load, not even a fresh copy from the model hub. encoder.onnx in /m does "
       "not "
       "load, nor does a fresh copy from the model hub: bad."},
      // The warm-up's transcription met a count the recogniser refuses: the files are whole.
      {"a model whose output the recogniser refuses",
       std::make_exception_ptr(vocalframe::asr::ASRException::processingFailed(
           "nemo128: output \"features_lens\" counts 0 frames where its input \"waveforms_lens\" of 16000 "
           "gives 100 or 101")),
       ModelWarmupFailureReason::modelOutputRefused, "The speech model gives what Tavrin cannot use",
       "A speech model file gives values Tavrin does not accept; its files are kept as they are. ASR "
       "processing failed: nemo128: output \"features_lens\" counts 0 frames where its input "
       "\"waveforms_lens\" of 16000 gives 100 or 101."},
  };
  auto state = make();
  CaptureSessionTestKit::setState(state->captureSession(), State::loading);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit.engine->warmUpFailure = c.error;
    state->speechModel().startSpeechModelWarmupIfNeeded("pre-onboarding");
    kit.main.runUntilIdle();
    const auto status = state->speechModel().modelWarmupStatus.get();
    const auto failed = std::get_if<ModelWarmupStatus::Failed>(&status.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->reason, c.reason);
    EXPECT_EQ(state->statusLines().errorMessage().get(),
              pipeline::speechModelWarmupFailureText(c.reason, c.error));
    EXPECT_EQ(state->speechModel().speechModelStatusTitle(), c.title);
    EXPECT_EQ(state->speechModel().speechModelStatusDetail(), c.detail);
    EXPECT_EQ(kit.records("model.warmup.failed").back().metadata.at("classification"),
              foundation::wireValue(c.reason));
    EXPECT_EQ(state->speechModel().speechModelStatusSummary(),
              "Parakeet v3: failed (" + std::string(foundation::wireValue(c.reason)) + ")");
    EXPECT_FALSE(state->speechModel().pendingConnectivityWarmupRetry);
  }
}

TEST_F(WarmupFixture, ATranscriptionWaitsForTheWarmupOrGetsItsError) {
  struct Case {
    bool engineFails;
    bool inserted;
  };
  for (const auto c : {Case{false, true}, Case{true, false}}) {
    AppStateKit caseKit;
    caseKit.useLogOnVirtualClock();
    caseKit.services.transcriber = caseKit.engine;
    caseKit.engine->ready = false;
    if (c.engineFails) caseKit.engine->warmUpFailure = warmupOfflineError();
    auto state = caseKit.make();
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    state->dictationPipeline().launchTranscriptionPipeline(
        {warmupTestRecording(), std::nullopt, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    EXPECT_EQ(caseKit.records("transcription.await_model_warmup").size(), 1U);
    EXPECT_EQ(caseKit.records("transcription.success").size(), c.inserted ? 1U : 0U);
    EXPECT_EQ(caseKit.records("transcription.failed").size(), c.inserted ? 0U : 1U);
    EXPECT_FALSE(state->statusLines().transcribingStatusMessage().get());
  }
}

// While the model downloads, a dictation waits showing the download; Cancel stops the
// download and keeps the recording for a retry; Retry starts the download again.
TEST_F(WarmupFixture, ADictationDuringTheDownloadSaysSoAndCancelOffersRetry) {
  kit.engine->warmUpProgress = {downloadReport(0.62, 412'000'000, 670'000'000)};
  kit.engine->warmUpHeld = runtime::Completion<bool>();
  auto state = make();
  state->speechModel().startSpeechModelWarmupIfNeeded("launch");
  kit.main.runUntilIdle();
  EXPECT_EQ(state->speechModel().speechModelWarmupProgressText(), "Downloading speech model (62%).");
  EXPECT_EQ(state->speechModel().speechModelDownloadBytesText(), "412.0 MB of 670.0 MB");
  EXPECT_EQ(state->speechModel().speechModelStatusTitle(), "Speech model is downloading");

  CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
  state->dictationPipeline().launchTranscriptionPipeline(
      {warmupTestRecording(), std::nullopt, {}, std::nullopt, false, std::nullopt});
  kit.main.advance(std::chrono::seconds(60));
  EXPECT_EQ(state->statusLines().transcribingStatusMessage().get(), "62% \u00b7 Downloading model");
  EXPECT_EQ(state->captureSession().state().get(), State::transcribing)
      << "no watchdog runs while the model downloads";
  EXPECT_TRUE(kit.records("transcription.failed").empty());

  state->speechModel().cancelModelWarmup("setup_cancel");
  kit.main.runUntilIdle();
  const auto status = state->speechModel().modelWarmupStatus.get();
  const auto* failed = std::get_if<ModelWarmupStatus::Failed>(&status.value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reason, ModelWarmupFailureReason::cancelled);
  EXPECT_EQ(state->speechModel().speechModelStatusTitle(), "Speech model download cancelled");
  EXPECT_EQ(kit.records("model.warmup.cancelled").size(), 1U);
  EXPECT_TRUE(state->captureSession().progress().pendingRetryAudio.has_value())
      << "the recording is kept for a retry";
  // The card says the model is not there yet, as the set-up window does, not only that the
  // recording failed; its Retry fetches the model and transcribes the recording.
  const auto card = state->pillPresenter().pillErrorState().get();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "The speech model isn\u2019t here yet");
  EXPECT_EQ(card->body,
            "Speech model download cancelled. Retry to go on where it stopped, or place the "
            "model's files in " +
                pipeline::speechModelFolder().string() +
                ". Retry transcribes this recording once the model is here.");
  EXPECT_EQ(card->primaryAction, PillErrorAction::retryTranscription);
  // The history's row names the same cause as the card, not a failed capture.
  auto entries = state->transcriptionHistory().entries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].outcome, library::TranscriptionOutcome::failed);
  EXPECT_EQ(entries[0].displayTitle(), "The speech model isn\u2019t here yet");
  const auto failedRow = entries[0];

  kit.engine->warmUpHeld.reset();
  state->captureSession().retryFailedTranscription();
  kit.main.runUntilIdle();
  EXPECT_TRUE(
      std::holds_alternative<ModelWarmupStatus::Ready>(state->speechModel().modelWarmupStatus.get().value));
  EXPECT_EQ(kit.engine->warmUps, 2);
  EXPECT_EQ(kit.records("transcription.success").size(), 1U);
  // One dictation, one row: the retried text takes the failed row's place, at its time.
  entries = state->transcriptionHistory().entries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].id, failedRow.id);
  EXPECT_EQ(entries[0].timestamp, failedRow.timestamp);
  EXPECT_EQ(entries[0].outcome, library::TranscriptionOutcome::success);
  EXPECT_EQ(entries[0].displayTitle(), "Text inserted");
}

// A dictation whose wait for the model ended in a failed download gets the model's card with
// the cause and the folder; one that failed with the model ready keeps the plain card.
TEST_F(WarmupFixture, AFailedDownloadGivesTheDictationTheModelsCard) {
  struct Case {
    bool modelReady;
    const char* title;
    const char* bodyStart;
  };
  for (const auto& c : {Case{false, "The speech model isn\u2019t here yet",
                             "You're offline. Reconnect to the internet and retry. You can also place the "
                             "model's files in "},
                        Case{true, "Couldn\u2019t transcribe that recording", "Retry the recording"}}) {
    AppStateKit caseKit;
    caseKit.services.transcriber = caseKit.engine;
    caseKit.engine->ready = c.modelReady;
    caseKit.engine->warmUpFailure = warmupOfflineError();
    caseKit.engine->answers = {std::make_exception_ptr(std::runtime_error("engine failed"))};
    auto state = caseKit.make();
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    state->dictationPipeline().launchTranscriptionPipeline(
        {warmupTestRecording(), std::nullopt, {}, std::nullopt, false, std::nullopt});
    caseKit.main.runUntilIdle();
    const auto card = state->pillPresenter().pillErrorState().get();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, c.title);
    EXPECT_TRUE(card->body.starts_with(c.bodyStart)) << card->body;
    EXPECT_EQ(card->primaryAction, PillErrorAction::retryTranscription);
  }
}

// The first dictionary term fetches the vocabulary model with its progress; a failure says
// why and where the files go by hand and is remembered: more words and dictations leave it
// alone until Retry fetches it again.
TEST_F(WarmupFixture, TheFirstDictionaryTermFetchesTheVocabularyModelAndAFailureWaitsForRetry) {
  kit.engine->ready = true;
  kit.engine->vocabularyProgress = {downloadReport(0.4, 244'000'000, 610'000'000)};
  kit.engine->vocabularyFailure = warmupOfflineError();
  auto state = make();
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.engine->vocabularyPreparations, 0) << "no term, no vocabulary model";
  std::vector<ModelWarmupProgress> seen;
  auto watching =
      state->speechModel().vocabularyModelStatus.subscribe([&](const auto&, const ModelWarmupStatus& now) {
        if (const auto* downloading = std::get_if<ModelWarmupStatus::Downloading>(&now.value))
          seen.push_back(downloading->progress);
      });

  const auto addWord = [&](const char* id, const char* word) {
    auto entries = state->dictationVocabularyEntries();
    entries.push_back(library::CustomVocabulary::entryFromDraft(id, word, "", kit.main.clock().now()));
    library::CustomVocabulary::saveEntries(entries, state->vocabularyContext());
    kit.main.runUntilIdle();
  };
  addWord("A", "Kubernetes");
  EXPECT_EQ(kit.engine->vocabularyPreparations, 1);
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].percentText(), "40%");
  EXPECT_EQ(seen[0].completedBytes, 244'000'000);
  const auto failed = state->speechModel().vocabularyModelStatusText().value_or("");
  EXPECT_TRUE(failed.starts_with("Vocabulary model: Tavrin could not download the vocabulary model"))
      << failed;
  EXPECT_NE(failed.find("parakeet-ctc-0.6b-onnx"), std::string::npos) << failed;
  EXPECT_EQ(kit.records("vocabulary_model.prepare.failed").size(), 1U);

  // Remembered: another word, the setting switched on again and dictations with terms try nothing.
  addWord("B", "Grafana");
  state->setDictionaryBoostingEnabled(true);
  for (int i = 0; i < 2; ++i) {
    CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
    state->dictationPipeline().launchTranscriptionPipeline(
        {warmupTestRecording(), std::nullopt, {}, std::nullopt, false, std::nullopt});
    kit.main.runUntilIdle();
  }
  EXPECT_EQ(kit.records("transcription.success").size(), 2U);
  EXPECT_EQ(kit.engine->receivedTerms.back(), (std::vector<std::string>{"Kubernetes", "Grafana"}));
  EXPECT_EQ(kit.engine->vocabularyPreparations, 1);
  EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Failed>(
      state->speechModel().vocabularyModelStatus.get().value));

  state->speechModel().retryVocabularyModel("settings_retry");
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.engine->vocabularyPreparations, 2);
  EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Ready>(
      state->speechModel().vocabularyModelStatus.get().value));
  EXPECT_EQ(state->speechModel().vocabularyModelStatusText(), std::nullopt);
}

// A dictionary with words at launch prepares the vocabulary model then, its download shown with
// Cancel; a cancelled download waits for Retry, which goes on with it.
TEST_F(WarmupFixture, ADictionaryWithWordsPreparesTheVocabularyModelAtLaunchWithItsDownloadShown) {
  kit.engine->vocabularyProgress = {downloadReport(0.4, 244'000'000, 610'000'000)};
  kit.engine->vocabularyHeld = runtime::Completion<bool>();
  {
    auto earlier = make();
    library::CustomVocabulary::saveEntries(
        {library::CustomVocabulary::entryFromDraft("A", "Kubernetes", "", kit.main.clock().now())},
        earlier->vocabularyContext());
    kit.main.runUntilIdle();
    earlier->speechModel().cancelVocabularyModel("settings_cancel");
    kit.main.runUntilIdle();
  }
  EXPECT_EQ(kit.engine->vocabularyPreparations, 1);
  kit.main.runUntilIdle();

  // The next launch: the word is there, and the model's download starts with the launch.
  auto state = make();
  EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Idle>(
      state->speechModel().vocabularyModelStatus.get().value));
  state->runStartupSequence();
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.engine->vocabularyPreparations, 2);
  const auto launched = kit.records("vocabulary_model.prepare.start");
  ASSERT_EQ(launched.size(), 2U);
  EXPECT_EQ(launched[1].metadata.at("trigger"), "launch");
  EXPECT_EQ(state->speechModel().vocabularyModelProgressText(), "Downloading vocabulary model (40%).");
  EXPECT_EQ(state->speechModel().vocabularyModelStatus.get().downloadBytesText(), "244.0 MB of 610.0 MB");
  EXPECT_TRUE(state->speechModel().vocabularyModelStatusText().has_value());

  state->speechModel().cancelVocabularyModel("settings_cancel");
  kit.main.advance(std::chrono::minutes(5));
  const auto status = state->speechModel().vocabularyModelStatus.get();
  const auto* cancelled = std::get_if<ModelWarmupStatus::Failed>(&status.value);
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->reason, ModelWarmupFailureReason::cancelled);
  EXPECT_EQ(kit.engine->vocabularyPreparations, 2) << "a cancel waits for Retry";

  kit.engine->vocabularyHeld.reset();
  state->speechModel().retryVocabularyModel("settings_retry");
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.engine->vocabularyPreparations, 3);
  EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Ready>(
      state->speechModel().vocabularyModelStatus.get().value));
}

TEST_F(WarmupFixture, TheDetectorLoadsOnceAndAMissingModelIsNotTriedAgain) {
  struct Case {
    bool missing;
    VADWarmupStatus status;
    const char* event;
  };
  for (const auto& c : {Case{false, VADWarmupStatus::ready, "vad.model.loaded"},
                        Case{true, VADWarmupStatus::failed, "vad.model.missing"}}) {
    AppStateKit caseKit;
    caseKit.useLogOnVirtualClock();
    int loads = 0;
    auto detector = caseKit.vad;
    caseKit.services.vadLoader =
        [&loads, detector, missing = c.missing]() -> runtime::Task<std::shared_ptr<pipeline::VADProcessing>> {
      ++loads;
      if (missing) throw pipeline::VADException::modelNotFound();
      co_return detector;
    };
    auto state = caseKit.make();
    state->speechModel().startVADWarmupIfNeeded("pre-onboarding");
    caseKit.main.runUntilIdle();
    state->speechModel().startVADWarmupIfNeeded("bootstrap");
    caseKit.main.runUntilIdle();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(state->speechModel().vadWarmupStatus, c.status);
    EXPECT_EQ(caseKit.records(c.event).size(), 1U);
    EXPECT_EQ(state->speechModel().vadProcessor() != nullptr, !c.missing);
  }
}

// A warm-unit timer that fired during a recording must not keep the next one from being armed.
TEST_F(WarmupFixture, AFiredWarmUnitTimerCountsAsNoneAfterTheRecording) {
  auto state = make();
  audio::AudioRouteSnapshot route;
  route.actualRouteDevice = audio::AudioInputDeviceInfo{2, "usb-mic", "USB Microphone", false, false, true};
  state->audioInput().rememberWarmEngineRoute(route);
  state->schedulePostCaptureIdleTimers();
  CaptureSessionTestKit::setState(state->captureSession(), State::recording);
  kit.main.advance(std::chrono::seconds(5));
  EXPECT_EQ(kit.records("audio.post_capture_warm.stopped").size(), 0U);
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  state->schedulePostCaptureIdleTimers();
  kit.main.advance(std::chrono::seconds(5));
  EXPECT_EQ(kit.records("audio.post_capture_warm.stopped").size(), 1U);
}

// While the hub limits the download's requests, the status says so with the wait it asked for.
TEST_F(WarmupFixture, ARateLimitWaitIsSaidWhileItLasts) {
  pipeline::TranscriptionWarmupProgress waiting;
  waiting.phase = WarmupPhase::downloading;
  waiting.fractionCompleted = 0.25;
  waiting.rateLimitWaitSeconds = 10;
  kit.engine->warmUpProgress = {waiting};
  kit.engine->warmUpHeld = runtime::Completion<bool>();
  auto state = make();
  state->speechModel().startSpeechModelWarmupIfNeeded("launch");
  kit.main.runUntilIdle();
  EXPECT_EQ(state->speechModel().speechModelWarmupProgressText(),
            "The model hub is limiting downloads: going on in 10 s (25%).");
  ModelWarmupProgress going;
  going.fractionCompleted = 0.25;
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{going}};
  EXPECT_EQ(state->speechModel().speechModelWarmupProgressText(), "Downloading speech model (25%).");
  // The held download ends with the test, so that nothing of it outlives the state.
  state->speechModel().cancelModelWarmup("setup_cancel");
  kit.main.runUntilIdle();
}

// Between the download's reports its status goes on: the hub's wait counts down each second
// on the virtual clock, and a download that hears nothing for a while says that it waits for
// the hub, until the next report; the vocabulary model's download says the same.
TEST_F(WarmupFixture, AWaitCountsDownAndAQuietDownloadSaysItWaitsForTheHub) {
  kit.engine->warmUpHeld = runtime::Completion<bool>();
  kit.engine->vocabularyProgress = {downloadReport(0.4, 40, 100)};
  kit.engine->vocabularyHeld = runtime::Completion<bool>();
  auto state = make();
  auto& speech = state->speechModel();
  speech.startSpeechModelWarmupIfNeeded("launch");
  kit.main.runUntilIdle();
  ASSERT_TRUE(speech.activeModelWarmupToken);
  const auto token = *speech.activeModelWarmupToken;
  auto limited = downloadReport(0.25, 25, 100);
  limited.rateLimitWaitSeconds = 5;
  speech.handleSpeechModelWarmupProgress(token, "launch", limited);
  struct Step {
    std::chrono::milliseconds after;
    const char* text;
  };
  const auto follow = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      kit.main.advance(step.after);
      EXPECT_EQ(speech.speechModelWarmupProgressText(), step.text) << step.after.count() << " ms later";
    }
  };
  follow({{std::chrono::milliseconds(0), "The model hub is limiting downloads: going on in 5 s (25%)."},
          {std::chrono::milliseconds(1000), "The model hub is limiting downloads: going on in 4 s (25%)."},
          {std::chrono::milliseconds(2500), "The model hub is limiting downloads: going on in 2 s (25%)."},
          {std::chrono::milliseconds(3000), "The model hub is limiting downloads: going on in 1 s (25%)."}});
  speech.handleSpeechModelWarmupProgress(token, "launch", downloadReport(0.25, 25, 100));
  follow({{std::chrono::milliseconds(0), "Downloading speech model (25%)."},
          {std::chrono::milliseconds(2000), "Downloading speech model (25%)."},
          {std::chrono::milliseconds(2000), "Downloading speech model (25%): waiting for the model hub."},
          {std::chrono::milliseconds(7000), "Downloading speech model (25%): waiting for the model hub."}});
  speech.handleSpeechModelWarmupProgress(token, "launch", downloadReport(0.3, 30, 100));
  follow({{std::chrono::milliseconds(0), "Downloading speech model (30%)."}});

  library::CustomVocabulary::saveEntries(
      {library::CustomVocabulary::entryFromDraft("A", "Kubernetes", "", kit.main.clock().now())},
      state->vocabularyContext());
  kit.main.runUntilIdle();
  EXPECT_EQ(speech.vocabularyModelProgressText(), "Downloading vocabulary model (40%).");
  kit.main.advance(std::chrono::seconds(4));
  EXPECT_EQ(speech.vocabularyModelProgressText(),
            "Downloading vocabulary model (40%): waiting for the model hub.");

  // An ended download keeps its end on view.
  speech.cancelModelWarmup("setup_cancel");
  speech.cancelVocabularyModel("settings_cancel");
  kit.main.advance(std::chrono::seconds(5));
  EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Failed>(speech.modelWarmupStatus.get().value));
  EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Failed>(speech.vocabularyModelStatus.get().value));
}

TEST_F(WarmupFixture, StatusTextsFollowTheWarmup) {
  auto state = make();
  ModelWarmupProgress progress;
  progress.fractionCompleted = 0.125;
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{progress}};
  EXPECT_EQ(state->speechModel().speechModelWarmupProgressText(), "Downloading speech model (13%).");
  EXPECT_EQ(state->speechModel().transcribingWarmupStatusText(), "13% \u00b7 Downloading model");
  ModelWarmupProgress cached;
  cached.reusedCachedFiles = true;
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{cached}};
  EXPECT_EQ(state->speechModel().speechModelGettingReadyText(), "Using cached speech model.");
  EXPECT_EQ(state->speechModel().transcribingWarmupStatusText(), "Using cached speech model.");
  EXPECT_EQ(state->speechModel().speechModelDownloadFraction(), std::nullopt);
  // Before the first report of a fraction the pill has no number to put first.
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{}};
  EXPECT_EQ(state->speechModel().transcribingWarmupStatusText(), "Downloading speech model.");
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Loading{}};
  EXPECT_EQ(state->speechModel().speechModelWarmupProgressText(), "Finishing speech model setup.");
  EXPECT_EQ(state->speechModel().transcribingWarmupStatusText(), "Preparing speech engine");
  EXPECT_EQ(state->speechModel().speechModelGettingReadyText(), "Getting ready...");
  state->speechModel().modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Idle{}};
  EXPECT_EQ(state->speechModel().speechModelStatusTitle(), "Preparing speech model");
  EXPECT_TRUE(state->speechModel().isSpeechModelStartupReady());
}

// The managed local server after a dictation: kept 600 s, never stopped during a capture,
// and a quit gives it at most the limit.
struct ManagedLocalAppFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    kit.services.managedLocalAssets = assets;
    kit.services.managedLocalServer = server;
    state = kit.make();
    CaptureSessionTestKit::setState(state->captureSession(), State::ready);
    state->formatting().llmProviderStore().updateManagedLocalRuntimeConfig(
        [](formatting::ManagedLocalRuntimeConfig& config) {
          config.daemonState = formatting::ManagedLocalDaemonState::ready;
        });
  }
  AppStateKit kit;
  std::shared_ptr<formatting::testing::FakeAssets> assets =
      std::make_shared<formatting::testing::FakeAssets>();
  std::shared_ptr<formatting::testing::FakeServer> server =
      std::make_shared<formatting::testing::FakeServer>();
  std::shared_ptr<AppState> state;
};

TEST_F(ManagedLocalAppFixture, ADictationKeepsTheServerForTenMinutes) {
  state->schedulePostCaptureIdleTimers();
  const auto armed = kit.records("wendle_local.daemon.shutdown_scheduled");
  ASSERT_EQ(armed.size(), 1U);
  EXPECT_EQ(armed[0].metadata.at("reason"), "post_capture");
  EXPECT_EQ(armed[0].metadata.at("timeoutSeconds"), "600");
  EXPECT_EQ(state->formatting().managedLocalDaemonScheduledStopReason(), "post_capture");
  CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
  kit.main.advance(std::chrono::seconds(600));
  EXPECT_EQ(server->stops, 0);
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  state->schedulePostCaptureIdleTimers();
  kit.main.advance(std::chrono::seconds(600));
  EXPECT_EQ(server->stops, 1);
  EXPECT_EQ(kit.records("wendle_local.daemon.idle_shutdown").size(), 1U);
}

TEST_F(ManagedLocalAppFixture, AColdStartHoldsADictationOnlyForItsBudgetAndGoesOn) {
  assets->installed["v1"] = formatting::testing::installedAsset("v1");
  formatting::WendleLocalInstallationRecord record;
  record.activeAssetVersion = record.lastKnownGoodAssetVersion = "v1";
  assets->record = record;
  state->formatting().llmProviderStore().setActiveProvider(formatting::LLMProvider::managedLocal);
  server->startDelay = std::chrono::milliseconds(18400);
  std::optional<std::optional<formatting::LLMPostProcessorConfig>> first;
  auto dictation = runtime::spawn(kit.main, [&]() -> runtime::Task<> {
    auto resolving = state->formatting().resolveLocalFormattingConfig(15.0);
    first = co_await resolving;
  });
  kit.main.advance(std::chrono::milliseconds(15000));
  ASSERT_TRUE(first) << "the dictation waited past its budget";
  EXPECT_FALSE(*first) << "it goes out unformatted";
  EXPECT_EQ(kit.records("wendle_local.formatting.start_pending").size(), 1U);
  EXPECT_EQ(server->started.size(), 1U);
  kit.main.advance(std::chrono::milliseconds(3400));
  EXPECT_EQ(state->formatting().managedLocalLifecycleState().get(),
            formatting::ManagedLocalLifecycleState::readyCold)
      << "the start went on";
  server->startDelay = {};
  server->reuse = true;
  std::optional<std::optional<formatting::LLMPostProcessorConfig>> next;
  auto later = runtime::spawn(kit.main, [&]() -> runtime::Task<> {
    auto resolving = state->formatting().resolveLocalFormattingConfig(15.0);
    next = co_await resolving;
  });
  kit.main.runUntilIdle();
  ASSERT_TRUE(next && *next) << "the next dictation is formatted";
}

TEST_F(ManagedLocalAppFixture, QuittingGivesTheServerThreeSeconds) {
  server->stopDelay = std::chrono::seconds(5);
  auto stopping = runtime::spawn(
      kit.main, state->formatting().stopManagedLocalRuntimeForTermination(std::chrono::seconds(3)));
  kit.main.advance(std::chrono::seconds(3));
  EXPECT_TRUE(stopping.isDone());
  const auto timeouts = kit.records("wendle_local.daemon.stop_timeout");
  ASSERT_EQ(timeouts.size(), 1U);
  EXPECT_EQ(timeouts[0].metadata.at("timeoutSeconds"), "3.0");
  kit.main.advance(std::chrono::seconds(5));
}

TEST_F(ManagedLocalAppFixture, TheDiagnosticsReportHasItsTwentyTwoLines) {
  const auto logs = formatting::managed_local_layout::runtimeFolder();
  std::filesystem::remove_all(logs);
  const auto text = state->formatting().managedLocalDiagnosticsText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_TRUE(text.ends_with("Managed Local Logs: " + logs.string()));
  EXPECT_TRUE(std::filesystem::is_directory(logs)) << "the folder the report names exists";
  EXPECT_EQ(state->diagnostics().appStateDiagnostics().managedLocalDiagnosticsText, text);
}

}  // namespace
}  // namespace tavrin::app
