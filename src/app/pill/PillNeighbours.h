#pragma once
// What the pill presenter asks of the concerns around it: the capture session's state, the
// permission flags, the Ask surfaces it takes over or hands back to, and the listener's key
// flags that follow the card on screen and the keyboard. The app state implements it
// (AppStatePillNeighbours); tests may script it. Main executor only.

#include "app/state/AppStateEnums.h"

namespace tavrin::app {

class PillNeighbours {
 public:
  virtual ~PillNeighbours() = default;
  // The session's state: the pill stays up while a capture loads, records or transcribes.
  virtual State sessionState() const = 0;
  // A missing permission owns the pill.
  virtual bool isAccessibilityGranted() const = 0;
  virtual bool isMicrophoneGranted() const = 0;
  // An Ask answer card is on screen.
  virtual bool isAnswerShown() const = 0;
  // An Ask answer, follow-up or loading card is open.
  virtual bool isAskSurfaceOpen() const = 0;
  // Closes the loading card, the answer and the follow-up, in this order.
  virtual void closeAskSurfaces() = 0;
  // Ends the Ask session kept for a card, so it is not the context of the next Ask.
  virtual void clearAskSession() = 0;
  // The review and error-action keys of the listener follow the card and the keyboard.
  virtual void updateHotkeyContextFlags() = 0;
};

class AppState;

// The app state's own concerns, read and told through the app state.
class AppStatePillNeighbours final : public PillNeighbours {
 public:
  explicit AppStatePillNeighbours(AppState& state) : state_(state) {}
  State sessionState() const override;
  bool isAccessibilityGranted() const override;
  bool isMicrophoneGranted() const override;
  bool isAnswerShown() const override;
  bool isAskSurfaceOpen() const override;
  void closeAskSurfaces() override;
  void clearAskSession() override;
  void updateHotkeyContextFlags() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
