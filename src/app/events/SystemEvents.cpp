// The app state's own log (the system's events are in RuntimeEvents, the state names in
// Diagnostics).
#include "app/AppState.h"

namespace tavrin::app {

void AppState::logInfo(std::string_view eventCode, std::string_view message, std::string_view category,
                       const foundation::DiagnosticLog::Metadata& metadata) {
  log(foundation::DiagnosticLog::Level::info, eventCode, message, category, metadata);
}

void AppState::logWarning(std::string_view eventCode, std::string_view message, std::string_view category,
                          const foundation::DiagnosticLog::Metadata& metadata) {
  log(foundation::DiagnosticLog::Level::warning, eventCode, message, category, metadata);
}

void AppState::logError(std::string_view eventCode, std::string_view message, std::string_view category,
                        const foundation::DiagnosticLog::Metadata& metadata) {
  log(foundation::DiagnosticLog::Level::error, eventCode, message, category, metadata);
}

// The log redacts metadata itself when it is set to.
void AppState::log(foundation::DiagnosticLog::Level level, std::string_view eventCode,
                   std::string_view message, std::string_view category,
                   const foundation::DiagnosticLog::Metadata& metadata) {
  diagnosticLog().log(category, level, eventCode, message, metadata);
}

}  // namespace tavrin::app
