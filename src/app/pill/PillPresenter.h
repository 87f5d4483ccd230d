#pragma once
// The pill's presenter: it owns what the pill shows besides the session and Ask (the error
// card `pillErrorState`, the short notice `transientFeedback` and its clearing timer, the
// "always show" setting `pillVisible`) and the pill window: made, placed, shown or hidden to
// match, and given the keyboard for a card that answers keys. Every concern presents, clears
// and refreshes the pill through it; views read its published values. It needs the main
// executor, the application's activation, the windows of the app shell, the log and, from
// the concerns around it, PillNeighbours. Main executor only; owned by the app state.

#include <memory>
#include <optional>

#include "app/desktop/DesktopSeams.h"
#include "app/pill/PillNeighbours.h"
#include "app/state/PillErrorState.h"
#include "app/state/TransientPillState.h"
#include "foundation/LogWriter.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"

namespace tavrin::app {

class PillPresenter final : public std::enable_shared_from_this<PillPresenter> {
 public:
  PillPresenter(runtime::RunLoop& main, std::shared_ptr<ApplicationActivity> application,
                std::shared_ptr<AppWindows> windows, PillNeighbours& neighbours, foundation::LogWriter log);
  PillPresenter(const PillPresenter&) = delete;
  PillPresenter& operator=(const PillPresenter&) = delete;

  static constexpr int kPillFocusRetries = 2;
  static constexpr runtime::Duration kUnheldCardLifetime = std::chrono::seconds{12};

  const runtime::Published<std::optional<TransientPillState>>& transientFeedback() const {
    return transientFeedback_;
  }
  const runtime::Published<std::optional<PillErrorState>>& pillErrorState() const { return pillErrorState_; }
  const runtime::Published<bool>& pillVisible() const { return pillVisible_; }

  // ---- Cards and notices.
  // A card that holds the keyboard takes it (its Return and Escape); one that does not goes
  // away by itself after kUnheldCardLifetime.
  void presentPillError(PillErrorState error);
  void dismissPillError();
  // A notice cleared after `seconds` unless `keep`; it replaces an error card.
  void setPillFeedback(TransientPillState feedback, double seconds, bool keep = false);
  // Publish the notice or card as it stands: no clearing timer, no Ask session ended, and the
  // window and the key flags left for the caller's refreshPill.
  void publishTransientFeedback(std::optional<TransientPillState> feedback);
  void publishPillErrorState(std::optional<PillErrorState> card);
  void clearSilenceWarning();
  // Clears a capture-related notice of the pill; true when it did.
  bool clearCaptureTransientFeedback();
  // The permission notice of the pill follows the permission flags.
  void refreshPermissionWarning();
  // The "always show" setting: published and applied to the window (its store is the settings').
  void setPillVisible(bool visible);

  // ---- The window.
  void setPillWindow(std::shared_ptr<PillWindow> window);
  // Makes the pill panel once, through the app shell.
  void createPillWindow();
  // Pins the pill to the screen under the mouse when asked, then re-places it.
  void placePillWindow(bool pinToScreenUnderMouse);
  void orderPillFront();
  void updatePillWindowVisibility();
  // The listener's context flags and the window's visibility, in this order.
  void refreshPill();
  // Gives the pill panel the keyboard while an error card or an answer shows, asking again
  // up to `retries` times 30 ms apart until the panel is the key window.
  void focusPillForAnswerOrError(int retries);
  bool shouldShowPill() const;
  // The app is active and the pill panel is its key window: the card shown holds the keyboard.
  bool pillHasKeyboard() const;
  bool shouldActivatePrimaryActionHotkeys() const;
  // Stops the notice's clearing timer; run once, by the owner's teardown.
  void teardown();

 private:
  void clearUnheldCardLater(const PillErrorState& card);

  runtime::RunLoop& main_;
  std::shared_ptr<ApplicationActivity> application_;
  std::shared_ptr<AppWindows> windows_;
  PillNeighbours& neighbours_;
  foundation::LogWriter log_;
  runtime::Published<std::optional<TransientPillState>> transientFeedback_{main_, std::nullopt};
  runtime::Published<std::optional<PillErrorState>> pillErrorState_{main_, std::nullopt};
  runtime::Published<bool> pillVisible_{main_, false};
  std::shared_ptr<PillWindow> pillWindow_;
  std::optional<runtime::Timer> transientFeedbackClear_;
  std::optional<runtime::Timer> unheldCardClear_;
};

}  // namespace tavrin::app
