#pragma once
// The speech models' neighbours as the app state has them: the capture state, the status and
// error lines, the readiness, the live preview's decoder, the stranded recordings' recovery
// and the dictionary. Holds the app state weakly; before it is attached, or once the app state
// is gone, it answers as an app still loading and does nothing. Main executor only.

#include <memory>

#include "app/speech/SpeechModel.h"

namespace tavrin::app {

class AppState;

class AppStateSpeechModelNeighbours final : public SpeechModelNeighbours {
 public:
  void attach(std::weak_ptr<AppState> state) { state_ = std::move(state); }
  State captureState() const override;
  std::optional<std::string> transcribingStatusMessage() const override;
  void setTranscribingStatusMessage(std::optional<std::string> message) override;
  void setErrorMessage(std::optional<std::string> message) override;
  void refreshReadinessState() override;
  void makeLivePreviewDecoder(std::string_view reason) override;
  void discardLivePreviewDecoder() override;
  runtime::Task<> recoverStrandedBackups() override;
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const override;
  bool isDictionaryBoostingEnabled() const override;
  bool hasDictionaryTerms() const override;

 private:
  std::weak_ptr<AppState> state_;
};

}  // namespace tavrin::app
