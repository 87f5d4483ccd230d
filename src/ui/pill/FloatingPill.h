#pragma once
// The pill as the app shell creates it once at start-up: the app state's view, the model
// and the panel, placed under the mouse, alive as long as the app state holds the panel.
// Review activation follows whether an error card shows, and a press on the panel asks
// for review focus then. Main thread only.

#include <memory>

#include "ui/pill/AppStatePillView.h"
#include "ui/pill/FloatingPillWindow.h"

namespace tavrin::ui::pill {

// An operation left unset in `operations.focusPillForReview` activates the panel itself.
std::shared_ptr<FloatingPillWindow> makeFloatingPill(app::AppState& state, runtime::Executor& main,
                                                     std::shared_ptr<foundation::DiagnosticLog> log,
                                                     PillShellOperations operations);

}  // namespace tavrin::ui::pill
