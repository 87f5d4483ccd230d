#pragma once
// What the shortcuts ask of the concerns around them: whether Ask wants its shortcut, and what
// the context flags of the key listener follow (the answer card, the pill's keyboard and a
// toggle recording). The app state implements it by forwarding to what it owns; tests may
// script it (AppStateShortcutsNeighbours is the app state's). Main executor only.

namespace tavrin::app {

class ShortcutsNeighbours {
 public:
  virtual ~ShortcutsNeighbours() = default;
  // Ask is on and has what it needs, so its shortcut is installed.
  virtual bool isAskShortcutWanted() const = 0;
  // An Ask answer card is on screen.
  virtual bool isAnswerShown() const = 0;
  // The pill's panel holds the keyboard.
  virtual bool pillHasKeyboard() const = 0;
  // The card on screen offers an action its keys may take.
  virtual bool shouldActivatePrimaryActionHotkeys() const = 0;
  // A hands-free (toggle) recording runs.
  virtual bool isToggleRecording() const = 0;
};

class AppState;

// The app state's own concerns, read through the app state.
class AppStateShortcutsNeighbours final : public ShortcutsNeighbours {
 public:
  explicit AppStateShortcutsNeighbours(AppState& state) : state_(state) {}
  bool isAskShortcutWanted() const override;
  bool isAnswerShown() const override;
  bool pillHasKeyboard() const override;
  bool shouldActivatePrimaryActionHotkeys() const override;
  bool isToggleRecording() const override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
