// The pill's notice of a missing permission, kept in line with the permission flags each
// time readiness is recomputed. A missing permission takes the pill over from an open
// answer, follow-up or error card; granting both removes only that notice.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::refreshPermissionWarning() {
  const bool accessibility = isAccessibilityGranted.get();
  const bool microphone = micPermissionGranted.get();
  const auto shown = transientFeedback.get();
  if (accessibility && microphone) {
    if (!shown || !shown->isPermissionWarning()) return;
    transientFeedback = std::nullopt;
    updateHotkeyContextFlags();
    updatePillWindowVisibility();
    return;
  }
  const PermissionWarning warning = !accessibility && !microphone ? PermissionWarning::both
                                    : accessibility               ? PermissionWarning::microphone
                                                                  : PermissionWarning::accessibility;
  const bool surfaceOpen = pillErrorState.get() || assistantTurnAnswerState.get() ||
                           assistantTurnFollowUpState.get() || provisionalAskLoadingSessionID;
  if (shown == TransientPillState(warning) && !surfaceOpen) return;
  provisionalAskLoadingSessionID.reset();
  assistantTurnAnswerState = std::nullopt;
  assistantTurnFollowUpState = std::nullopt;
  setPillFeedback(TransientPillState(warning), 0, true);
}

}  // namespace tavrin::app
