#include "app/session/CaptureSession.h"

namespace tavrin::app {

CaptureSession::CaptureSession(Services services)
    : main_(services.main),
      recorder_(std::move(services.recorder)),
      levelMeter_(services.levelMeter),
      controlPlane_(services.controlPlane),
      environment_(std::move(services.environment)),
      log_(std::move(services.log)),
      neighbours_(services.neighbours),
      pillPresenter_(services.pillPresenter),
      ask_(services.ask),
      account_(services.account),
      permissions_(services.permissions),
      audioInput_(services.audioInput),
      reachability_(std::move(services.reachability)),
      paster_(std::move(services.paster)),
      keyPressDesktop_(std::move(services.keyPressDesktop)) {}

void CaptureSession::logInfo(std::string_view eventCode, std::string_view message, std::string_view category,
                             const foundation::DiagnosticLog::Metadata& metadata) const {
  log_(category, foundation::DiagnosticLog::Level::info, eventCode, message, metadata);
}

void CaptureSession::logWarning(std::string_view eventCode, std::string_view message,
                                std::string_view category,
                                const foundation::DiagnosticLog::Metadata& metadata) const {
  log_(category, foundation::DiagnosticLog::Level::warning, eventCode, message, metadata);
}

void CaptureSession::logError(std::string_view eventCode, std::string_view message, std::string_view category,
                              const foundation::DiagnosticLog::Metadata& metadata) const {
  log_(category, foundation::DiagnosticLog::Level::error, eventCode, message, metadata);
}

std::filesystem::path CaptureSession::backupFolder() const {
  return environment_->directories().recordingBackupDirectory();
}

}  // namespace tavrin::app
