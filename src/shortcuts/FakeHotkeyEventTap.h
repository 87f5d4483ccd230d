#pragma once
// An in-memory key listener for tests: events are handed to the manager's callback on the
// calling thread, as the real listener does on its own thread. Switches model a dead listener,
// a failed start and the keyboard's physical state. Any thread, but tests drive it from one.

#include <memory>
#include <set>
#include <string>

#include "shortcuts/HotkeyEventTap.h"

namespace tavrin::shortcuts {

class FakeHotkeyEventTap final : public HotkeyEventTap {
 public:
  explicit FakeHotkeyEventTap(TapCallback callback) : callback_(std::move(callback)) {}

  // Delivers one key event; a disabled or dead listener sees nothing and swallows nothing.
  bool send(const KeyEvent& event) {
    if (!enabled_ || !valid_) return false;
    return callback_(TapEvent{TapEvent::Kind::key, event});
  }
  void sendDisable(TapEvent::Kind kind) { callback_(TapEvent{kind, {}}); }

  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return enabled_; }
  void setSuspended(bool suspended) override { suspended_ = suspended; }
  bool isSuspended() const { return suspended_; }
  bool isValid() const override { return valid_; }
  void invalidate() override {
    valid_ = false;
    enabled_ = false;
  }
  void setBindings(const std::map<HotkeyAction, ShortcutBinding>& bindings) override { bindings_ = bindings; }
  bool isKeyDown(KeyCode keyCode) override { return keysDown.count(keyCode) != 0; }
  ModifierFlags heldModifierFlags() override {
    ModifierFlags flags = 0;
    for (KeyCode key : keysDown) flags |= ShortcutBinding::modifierFlag(key).value_or(0);
    return flags;
  }

  // Makes the listener count as dead (its thread ended, its connection lost).
  void die() { valid_ = false; }
  const std::map<HotkeyAction, ShortcutBinding>& bindings() const { return bindings_; }

  // The keys physically down, for the keyboard queries.
  std::set<KeyCode> keysDown;

 private:
  TapCallback callback_;
  bool enabled_ = true;
  bool suspended_ = false;
  bool valid_ = true;
  std::map<HotkeyAction, ShortcutBinding> bindings_;
};

// Makes fake listeners and remembers the last one.
class FakeHotkeyEventTapFactory {
 public:
  HotkeyEventTapFactory factory() {
    return [this](TapCallback callback) -> TapCreation {
      ++attempts;
      if (failWith) return {nullptr, *failWith};
      last = std::make_shared<FakeHotkeyEventTap>(std::move(callback));
      return {last, ""};
    };
  }

  std::optional<std::string> failWith;
  int attempts = 0;
  std::shared_ptr<FakeHotkeyEventTap> last;
};

}  // namespace tavrin::shortcuts
