#pragma once
// Test code: arranges a capture session in states its operations reach only through a whole
// capture (a recording under way, an attempt, an intent, where the capture stands), so a test
// of one step can start where that step starts. Tests only; main executor.

#include <optional>

#include "app/session/CaptureSession.h"

namespace tavrin::app {

struct CaptureSessionTestKit {
  static void setState(CaptureSession& session, State state) { session.state_ = state; }
  static void setPTTRecording(CaptureSession& session, bool isPTT) { session.isPTTRecording_ = isPTT; }
  static void setDurationWarningActive(CaptureSession& session, bool active) {
    session.durationWarningActive_ = active;
  }
  // The mode alone, without the listener's toggle flag and the push-to-talk flag that
  // CaptureSession::setRecordingMode sets with it.
  static void setRecordingMode(CaptureSession& session, RecordingMode mode) { session.recordingMode_ = mode; }
  static void setRecordingStartupState(CaptureSession& session, RecordingStartupState startup) {
    session.recordingStartupState_ = startup;
  }
  static void setRecordingAttemptID(CaptureSession& session, std::optional<foundation::Uuid> attemptID) {
    session.recordingAttemptID_ = attemptID;
  }
  static void setActiveCaptureIntent(CaptureSession& session, std::optional<CaptureIntent> intent) {
    session.activeCaptureIntent_ = std::move(intent);
  }
  static CaptureProgress& progress(CaptureSession& session) { return session.progress_; }
  static RecordingMonitorState& monitor(CaptureSession& session) { return session.monitor_; }
};

}  // namespace tavrin::app
