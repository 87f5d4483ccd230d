#pragma once
// A scripted transcription engine for the app state's tests: each warm-up and
// each transcription takes the next scripted answer (a text, an error, or a
// `runtime::Completion` the test settles later, to hold a transcript back while
// a watchdog fires or a new recording starts). Records what it was given.
// Test code only; main executor.

#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include "pipeline/TranscriptionProviding.h"
#include "runtime/Completion.h"
#include "speech/asr/ASRError.h"

namespace tavrin::pipeline {

class FakeTranscriptionEngine final : public TranscriptionProviding {
 public:
  using Answer = std::variant<std::string, std::exception_ptr, runtime::Completion<std::string>>;

  // The recogniser's own refusal of audio below one second.
  static Answer tooShort() {
    return std::make_exception_ptr(vocalframe::asr::ASRException::invalidAudioData());
  }

  TranscriptionEngineID engineID() const override { return TranscriptionEngineID::parakeetV3; }
  const std::string& backendName() const override { return backendName_; }
  bool isReady() const override { return ready; }
  std::optional<float> lastConfidence() const override { return confidence; }

  runtime::Task<> warmUp(ProgressHandler progress) override {
    ++warmUps;
    if (ready) co_return;
    for (const auto& report : warmUpProgress)
      if (progress) progress(report);
    if (warmUpHeld) {
      auto held = *warmUpHeld;
      co_await held;
    }
    if (warmUpFailure) std::rethrow_exception(warmUpFailure);
    ready = true;
  }

  runtime::Task<> prepareVocabularyBoosting(ProgressHandler progress) override {
    ++vocabularyPreparations;
    for (const auto& report : vocabularyProgress)
      if (progress) progress(report);
    if (vocabularyHeld) {
      auto held = *vocabularyHeld;
      co_await held;
    }
    if (vocabularyFailure) std::rethrow_exception(std::exchange(vocabularyFailure, nullptr));
    co_return;
  }

  runtime::Task<std::string> transcribe(std::vector<float> samples, std::vector<std::string> terms) override {
    received.push_back(std::move(samples));
    receivedTerms.push_back(std::move(terms));
    Answer answer = answers.empty() ? Answer(std::string("scripted transcript")) : std::move(answers.front());
    if (!answers.empty()) answers.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
    if (auto* later = std::get_if<runtime::Completion<std::string>>(&answer)) {
      auto held = *later;
      co_return co_await held;
    }
    co_return std::get<std::string>(answer);
  }

  std::deque<Answer> answers;
  std::vector<TranscriptionWarmupProgress> warmUpProgress;
  std::exception_ptr warmUpFailure;
  // When set, a warm-up waits for it after its progress reports, as a download in progress does.
  std::optional<runtime::Completion<bool>> warmUpHeld;
  // The vocabulary model's preparations: reports, and one failure (the next one succeeds).
  std::vector<TranscriptionWarmupProgress> vocabularyProgress;
  std::exception_ptr vocabularyFailure;
  // When set, a preparation waits for it after its progress reports.
  std::optional<runtime::Completion<bool>> vocabularyHeld;
  int vocabularyPreparations = 0;
  bool ready = true;
  std::optional<float> confidence = 0.9f;
  int warmUps = 0;
  std::vector<std::vector<float>> received;
  std::vector<std::vector<std::string>> receivedTerms;

 private:
  std::string backendName_ = "Parakeet v3";
};

}  // namespace tavrin::pipeline
