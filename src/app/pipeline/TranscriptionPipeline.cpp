// The dictation pipeline up to the engine's transcript: the energy gate, the voice activity
// gate and probe, padding, the engine's readiness, the transcription under its watchdog, and
// the ends before a transcript (no speech, too short, failure, time-out).
#include <algorithm>
#include <cctype>

#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "audio/PeakWindowRms.h"
#include "audio/RecordingBackup.h"
#include "pipeline/EngineInput.h"
#include "speech/asr/ASRError.h"

namespace tavrin::app {

namespace {

constexpr std::size_t kPipelineEnergyWindowSamples = 800;
constexpr float kPipelineEnergyGateRMS = 0.004f;
constexpr std::size_t kPipelineLongGateSamples = 32000;
constexpr float kPipelineProbeSpeechProbability = 0.4f;

// The recogniser refused the audio as shorter than its minimum. Only its typed error
// counts: another error whose text says "too short" must not delete the recording.
bool isPipelineAudioTooShort(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const vocalframe::asr::ASRException& e) {
    return e.code() == vocalframe::asr::ASRError::invalidAudioData;
  } catch (...) {
    return false;
  }
}

std::string pipelineChunkProbabilities(const std::vector<float>& probabilities) {
  std::string text = "[";
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    if (i) text += ",";
    text += pipelineNumberText("%.3f", probabilities[i]);
  }
  return text + "]";
}

}  // namespace

void AppState::launchTranscriptionPipeline(std::vector<float> samples, std::optional<std::string> backupID,
                                           CaptureIntent intent, std::optional<std::uint64_t> epoch,
                                           std::optional<runtime::WallTime> keyUpAt) {
  track(runtime::spawnWeak(main_, weak_from_this(),
                           [samples = std::move(samples), backupID = std::move(backupID),
                            intent = std::move(intent), epoch, keyUpAt](AppState& self) -> runtime::Task<> {
                             co_await self.runTranscriptionPipeline(samples, backupID, intent, epoch,
                                                                    keyUpAt);
                           }));
}

runtime::Task<> AppState::runTranscriptionPipeline(std::vector<float> samples,
                                                   std::optional<std::string> backupID, CaptureIntent intent,
                                                   std::optional<std::uint64_t> epoch,
                                                   std::optional<runtime::WallTime> keyUpAt) {
  PipelineRun run;
  run.samples = std::move(samples);
  run.backupID = std::move(backupID);
  run.intent = std::move(intent);
  run.epoch = epoch.value_or(captureSession().captureEpoch);
  run.keyUpAt = keyUpAt;
  run.pipelineStartedAt = main_.clock().monotonicNow();

  const auto levels = audio::peakWindowRMS(run.samples, kPipelineEnergyWindowSamples);
  run.peakWindowRMS = levels.peakWindowRms;
  if (levels.peakWindowRms < kPipelineEnergyGateRMS) {
    endPipelineWithoutSpeech(*this, run, "energy.pregate.reject", "Energy pre-gate: no speech detected",
                             {{"peakWindowRMS", pipelineNumberText("%.5f", levels.peakWindowRms)},
                              {"overallRMS", pipelineNumberText("%.5f", levels.rms)},
                              {"durationSeconds", pipelineNumberText("%.1f", run.durationSeconds())}},
                             run.durationSeconds());
    co_return;
  }

  run.samplesForEngine = run.samples;
  if (auto detector = vadProcessor; !detector) {
    if (vadWarmupStatus == VADWarmupStatus::loading)
      logInfo("vad.model.not_ready_skip", "VAD warmup still in flight; skipping VAD for this capture", "app",
              captureDiagnosticsMetadata({}, run.intent));
  } else if (run.samples.size() >= kPipelineLongGateSamples) {
    std::optional<pipeline::VADResult> result;
    std::exception_ptr failure;
    try {
      auto pass = detector->process(run.samples);
      result = co_await pass;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logWarning("vad.filter.failed", "VAD filtering failed; transcribing unfiltered audio", "app",
                 {{"error", pipelineErrorDescription(failure)}});
    } else {
      const auto& vad = *result;
      const bool background = vad.isLikelyBackground();
      logInfo("vad.filter.complete", "VAD filtering complete", "app",
              {{"totalChunks", std::to_string(vad.totalChunkCount)},
               {"speechChunks", std::to_string(vad.speechChunkCount)},
               {"keptChunks", std::to_string(vad.keptChunkCount)},
               {"processingTimeMs", pipelineNumberText("%.1f", vad.processingTimeMs)},
               {"inputSamples", std::to_string(run.samples.size())},
               {"outputSamples", std::to_string(vad.samples.size())},
               {"chunkProbs", pipelineChunkProbabilities(vad.chunkProbabilities)},
               {"noiseFloorRMS", pipelineNumberText("%.5f", vad.noiseFloorRMS)},
               {"speechPeakRMS", pipelineNumberText("%.5f", vad.speechPeakRMS)},
               {"speechProminenceDb", pipelineNumberText("%.1f", vad.speechProminenceDb)},
               {"maxSpeechProb", pipelineNumberText("%.3f", vad.maxSpeechProbability)},
               {"likelyBackground", background ? "true" : "false"}});
      if (vad.samples.empty() || background) {
        const std::string reason =
            vad.samples.empty()
                ? std::string("no speech detected")
                : "likely background noise (prominence=" +
                      pipelineNumberText("%.1f", vad.speechProminenceDb) +
                      "dB, maxProb=" + pipelineNumberText("%.2f", vad.maxSpeechProbability) + ")";
        endPipelineWithoutSpeech(*this, run, "vad.filter.no_speech", "VAD skipping transcription: " + reason,
                                 {}, run.durationSeconds());
        co_return;
      }
      run.inputStrategy = "raw_after_vad_gate";
      run.filteredSampleCount = vad.samples.size();
      run.pipelineVADResult = std::move(result);
    }
  } else {
    std::optional<pipeline::VADProbeResult> probe;
    std::exception_ptr failure;
    try {
      auto pass = detector->probe(run.samples);
      probe = co_await pass;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logWarning("vad.probe.failed", "VAD probe failed; proceeding with transcription", "app",
                 {{"error", pipelineErrorDescription(failure)}});
    } else {
      logInfo("vad.probe.complete", "VAD probe complete (short recording)", "app",
              {{"maxProbability", pipelineNumberText("%.3f", probe->maxProbability)},
               {"speechChunks", std::to_string(probe->speechChunkCount)},
               {"totalChunks", std::to_string(probe->totalChunkCount)},
               {"durationSeconds", pipelineNumberText("%.1f", run.durationSeconds())}});
      if (probe->maxProbability < kPipelineProbeSpeechProbability) {
        endPipelineWithoutSpeech(*this, run, "vad.probe.no_speech",
                                 "VAD probe: no speech in short recording (maxProb=" +
                                     pipelineNumberText("%.3f", probe->maxProbability) + ")",
                                 {}, run.durationSeconds());
        co_return;
      }
    }
  }

  run.samplesForEngine = pipeline::paddedForEngine(std::move(run.samplesForEngine));

  std::optional<std::string> transcript;
  std::exception_ptr failure;
  try {
    auto ready = awaitModelWarmup("foreground_transcription", run.intent);
    co_await ready;
    if (run.isCurrent(*this)) {
      transcribingStatusMessage = std::nullopt;
      armTranscriptionWatchdog();
    }
    run.sttStartedAt = main_.clock().monotonicNow();
    // The dictionary steers the recogniser's final pass as it steers the formatting.
    std::vector<std::string> terms;
    if (dictionaryBoostingEnabled.get())
      for (const auto& entry : dictationVocabularyEntries()) terms.push_back(entry.term);
    auto text = activeTranscriber_->transcribe(run.samplesForEngine, std::move(terms));
    transcript = co_await text;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (transcript) {
    co_await completeTranscription(*this, run, std::move(*transcript));
    co_return;
  }

  const bool current = run.isCurrent(*this);
  const auto error = pipelineErrorDescription(failure);
  if (current) {
    transcribingStatusMessage = std::nullopt;
    cancelTranscriptionWatchdog();
    captureSession().state = State::ready;
  }
  const auto folder = environment_->directories().recordingBackupDirectory();
  if (isPipelineAudioTooShort(failure)) {
    if (run.backupID) audio::RecordingBackup::remove(*run.backupID, folder);
    if (current) {
      captureSession().pendingRetryAudio.reset();
      captureSession().pendingRetryBackupID.reset();
      captureSession().pendingRetryIntent.reset();
      resetCaptureState(false, true);
      clearProvisionalAskLoading();
      pillPresenter_->setPillFeedback(TransientPillState(TransientPillState::Simple::tooShort), 1.5);
    }
    recordPipelineHistoryEntry(*this,
                               makePipelineHistoryEntry(*this, run, library::TranscriptionOutcome::tooShort,
                                                        library::ActivityEventType::captureTooShort));
    logInfo(
        "transcription.audio_too_short", "Audio below model minimum after VAD trim", "app",
        captureDiagnosticsMetadata(
            {{"backend", "Parakeet v3"}, {"error", error}, {"samples", std::to_string(run.samples.size())}},
            run.intent));
  } else {
    if (current) {
      captureSession().pendingRetryAudio = run.samples;
      captureSession().pendingRetryBackupID = run.backupID;
      captureSession().pendingRetryIntent = run.intent;
      if (!run.intent.isCommandMode && captureSession().dictationPasteTarget)
        captureSession().pendingRetryIntent->retryPasteTarget = captureSession().dictationPasteTarget;
      resetCaptureState(false, true);
      errorMessage = std::nullopt;
      pillPresenter_->presentPillError(transcriptionFailureCard());
    }
    recordPipelineHistoryEntry(*this,
                               makePipelineHistoryEntry(*this, run, library::TranscriptionOutcome::failed,
                                                        library::ActivityEventType::captureFailed));
    log(foundation::DiagnosticLog::Level::error, "transcription.failed", "Transcription failed", "app",
        captureDiagnosticsMetadata({{"backend", "Parakeet v3"}, {"error", error}}, run.intent));
  }
  if (current) schedulePostCaptureIdleTimers();
}

// The loading card of a turn that ends before its stream goes with its session; a follow-up
// that ends early leaves the answer it follows. Either way the Ask key answers again.
void AppState::clearProvisionalAskLoading() {
  const auto card = ask().assistantTurnAnswerState.get();
  if (ask().provisionalAskLoadingSessionID && card &&
      card->sessionID == *ask().provisionalAskLoadingSessionID) {
    ask().clearAskSession();
  } else {
    ask().provisionalAskLoadingSessionID.reset();
    ask().assistantTurnFollowUpState = std::nullopt;
  }
  pillPresenter_->refreshPill();
}

void AppState::cancelTranscriptionWatchdog() {
  if (captureSession().transcriptionWatchdogTimer) captureSession().transcriptionWatchdogTimer->invalidate();
  captureSession().transcriptionWatchdogTimer.reset();
}

void AppState::handleTranscriptionTimeout() {
  if (captureSession().state.get() != State::transcribing) return;
  const auto intent = captureSession().activeCaptureIntent;
  ++captureSession().captureEpoch;
  captureSession().transcriptionWatchdogTimer.reset();
  schedulePostCaptureIdleTimers();
  captureSession().state = State::ready;
  transcribingStatusMessage = std::nullopt;
  captureSession().recordingMode = RecordingMode::none;
  shortcuts_->syncToggleRecordingFlag();
  clearProvisionalAskLoading();
  // The key named is the dictate shortcut the user has now, not a fixed one.
  const auto message = "Transcription timed out. Press " +
                       shortcuts::ShortcutBinding::displayText(shortcuts_->shortcutBinding.get()) +
                       " to try again.";
  errorMessage = message;
  resetCaptureState(false, true);
  pillPresenter_->updatePillWindowVisibility();
  log(foundation::DiagnosticLog::Level::error, "transcription.timeout",
      "Transcription watchdog fired \u2014 model did not respond within " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(kTranscriptionWatchdogTimeout).count()) +
          "s",
      "app", captureDiagnosticsMetadata({{"backend", "Parakeet v3"}}, intent));
  scheduleErrorMessageAutoClear(message);
}

}  // namespace tavrin::app
