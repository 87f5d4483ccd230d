#pragma once
// The pill view's own state: the drawn display state, the content presentation the
// transitions set, the capture snapshot and the flags of the hover controls, lock and
// notch. These are the set values; the animator presents them over time. Main executor.

#include <optional>

#include "ui/pill/PillDisplayState.h"

namespace tavrin::ui::pill {

struct PillViewState {
  bool reduceMotion = false;
  bool isHovering = false;
  DisplayState renderedState = DisplayState::idleResting;
  double contentOpacity = 1;
  double contentScale = 1;
  double contentYOffset = 0;  // points, downwards positive
  std::optional<double> pillErrorMeasuredHeight;
  // The transcribing row's height while its message wraps onto more lines than one.
  std::optional<double> statusRowMeasuredHeight;
  bool interactivePillBodyVisible = true;
  bool interactivePillFooterVisible = true;
  bool recordingIsPTT = false;
  bool pttTranscribing = false;
  bool showLockIcon = false;
  bool commandNotchVisible = false;
  double iconOpacity = 1;
  app::RecordingDestination capturePresentationDestination = app::RecordingDestination::cursor;
  bool capturePresentationIsCommandMode = false;
  std::shared_ptr<const PillAppIcon> capturePresentationAppIcon;
};

}  // namespace tavrin::ui::pill
