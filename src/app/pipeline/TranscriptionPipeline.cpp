// The dictation pipeline up to the engine's transcript: the energy gate, the voice activity
// gate and probe, padding, the engine's readiness, the transcription under its watchdog, and
// the ends before a transcript (no speech, too short, failure, time-out).
#include <algorithm>
#include <cctype>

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

void DictationPipeline::launchTranscriptionPipeline(TranscriptionHandOff handOff) {
  track(runtime::spawnWeak(
      main_, self_, [handOff = std::move(handOff)](DictationPipeline& self) mutable -> runtime::Task<> {
        co_await self.runTranscriptionPipeline(std::move(handOff));
      }));
}

runtime::Task<> DictationPipeline::runTranscriptionPipeline(TranscriptionHandOff handOff) {
  PipelineRun run;
  run.samples = std::move(handOff.samples);
  run.backupID = std::move(handOff.backupID);
  run.intent = std::move(handOff.intent);
  run.epoch = handOff.captureEpoch.value_or(neighbours_.captureEpoch());
  run.keyUpAt = handOff.stopTime;
  run.pipelineStartedAt = main_.clock().monotonicNow();

  const auto levels = audio::peakWindowRMS(run.samples, kPipelineEnergyWindowSamples);
  run.peakWindowRMS = levels.peakWindowRms;
  if (levels.peakWindowRms < kPipelineEnergyGateRMS) {
    endPipelineWithoutSpeech(run, "energy.pregate.reject", "Energy pre-gate: no speech detected",
                             {{"peakWindowRMS", pipelineNumberText("%.5f", levels.peakWindowRms)},
                              {"overallRMS", pipelineNumberText("%.5f", levels.rms)},
                              {"durationSeconds", pipelineNumberText("%.1f", run.durationSeconds())}},
                             run.durationSeconds());
    co_return;
  }

  run.samplesForEngine = run.samples;
  if (auto detector = neighbours_.voiceActivityDetector(); !detector) {
    if (neighbours_.isVoiceActivityDetectorLoading())
      log_.info("vad.model.not_ready_skip", "VAD warmup still in flight; skipping VAD for this capture",
                "app", captureDiagnosticsMetadata({}, run.intent));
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
      log_.warning("vad.filter.failed", "VAD filtering failed; transcribing unfiltered audio", "app",
                   {{"error", pipelineErrorDescription(failure)}});
    } else {
      const auto& vad = *result;
      const bool background = vad.isLikelyBackground();
      log_.info("vad.filter.complete", "VAD filtering complete", "app",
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
        endPipelineWithoutSpeech(run, "vad.filter.no_speech", "VAD skipping transcription: " + reason, {},
                                 run.durationSeconds());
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
      log_.warning("vad.probe.failed", "VAD probe failed; proceeding with transcription", "app",
                   {{"error", pipelineErrorDescription(failure)}});
    } else {
      log_.info("vad.probe.complete", "VAD probe complete (short recording)", "app",
                {{"maxProbability", pipelineNumberText("%.3f", probe->maxProbability)},
                 {"speechChunks", std::to_string(probe->speechChunkCount)},
                 {"totalChunks", std::to_string(probe->totalChunkCount)},
                 {"durationSeconds", pipelineNumberText("%.1f", run.durationSeconds())}});
      if (probe->maxProbability < kPipelineProbeSpeechProbability) {
        endPipelineWithoutSpeech(run, "vad.probe.no_speech",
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
    auto ready = neighbours_.awaitModelWarmup("foreground_transcription", run.intent);
    co_await ready;
    if (isCurrent(run)) {
      neighbours_.clearTranscribingStatusMessage();
      neighbours_.armTranscriptionWatchdog();
    }
    run.sttStartedAt = main_.clock().monotonicNow();
    // The dictionary steers the recogniser's final pass as it steers the formatting.
    std::vector<std::string> terms;
    if (neighbours_.dictionaryBoostingEnabled())
      for (const auto& entry : neighbours_.dictationVocabularyEntries()) terms.push_back(entry.term);
    auto text = transcriber_->transcribe(run.samplesForEngine, std::move(terms));
    transcript = co_await text;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (transcript) {
    co_await completeTranscription(run, std::move(*transcript));
    co_return;
  }

  const bool current = isCurrent(run);
  const auto error = pipelineErrorDescription(failure);
  if (current) {
    neighbours_.clearTranscribingStatusMessage();
    neighbours_.cancelTranscriptionWatchdog();
    neighbours_.setReady();
  }
  if (isPipelineAudioTooShort(failure)) {
    if (current) {
      neighbours_.forgetRetryAudio();
      neighbours_.resetCaptureState(false, true);
      neighbours_.clearProvisionalAskLoading();
      pillPresenter_.setPillFeedback(TransientPillState(TransientPillState::Simple::tooShort), 1.5);
    }
    recordPipelineHistoryEntry(makePipelineHistoryEntry(run, library::TranscriptionOutcome::tooShort,
                                                        library::ActivityEventType::captureTooShort),
                               run.backupID);
    log_.info(
        "transcription.audio_too_short", "Audio below model minimum after VAD trim", "app",
        captureDiagnosticsMetadata(
            {{"backend", "Parakeet v3"}, {"error", error}, {"samples", std::to_string(run.samples.size())}},
            run.intent));
  } else {
    auto entry = makePipelineHistoryEntry(run, library::TranscriptionOutcome::failed,
                                          library::ActivityEventType::captureFailed);
    if (current) {
      auto retryIntent = run.intent;
      retryIntent.retriedHistoryEntryID = entry.id;
      if (const auto target = neighbours_.dictationPasteTarget(); !run.intent.isCommandMode && target) {
        retryIntent.retryPasteTarget = target;
      } else if (!run.intent.isCommandMode && run.intent.keyboardWindowID != 0) {
        // No text field was exposed there: the window that had the keyboard is the target.
        insertion::PasteTarget window;
        window.pid = run.intent.keyboardWindowPID;
        window.windowID = run.intent.keyboardWindowID;
        retryIntent.retryPasteTarget = window;
      }
      neighbours_.keepRetryAudio(run.samples, run.backupID, std::move(retryIntent));
      neighbours_.resetCaptureState(false, true);
      neighbours_.clearErrorMessage();
      const auto card = neighbours_.transcriptionFailureCard();
      // The row names the cause the card names (the speech model not there yet) rather than a
      // failed capture.
      if (card.title != pill_errors::transcriptionFailed().title) entry.legacyTitleOverride = card.title;
      pillPresenter_.presentPillError(card);
    }
    recordPipelineHistoryEntry(std::move(entry));
    log_.error("transcription.failed", "Transcription failed", "app",
               captureDiagnosticsMetadata({{"backend", "Parakeet v3"}, {"error", error}}, run.intent));
  }
  if (current) neighbours_.schedulePostCaptureIdleTimers();
}

}  // namespace tavrin::app
