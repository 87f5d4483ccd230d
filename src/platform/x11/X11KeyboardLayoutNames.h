#pragma once
// Key labels of the X keyboard's active layout: the keysym each key types at its first level
// in the active group, as the keycap shows it ("Z", "Ö", "^"), and whether a key is the
// layout's AltGr. Every question reads the server's keymap and group afresh, so a layout
// switched with setxkbmap or a group change is seen at once. Any thread (one connection of
// its own behind a lock); without a display every answer is "none".

#include <memory>
#include <mutex>
#include <string>

#include "shortcuts/KeyboardLayoutNames.h"

using Display = struct _XDisplay;

namespace tavrin::platform {

class X11KeyboardLayoutNames final : public shortcuts::KeyboardLayoutNames {
 public:
  // The display named, or $DISPLAY when empty.
  explicit X11KeyboardLayoutNames(const std::string& displayName = {});
  ~X11KeyboardLayoutNames() override;
  X11KeyboardLayoutNames(const X11KeyboardLayoutNames&) = delete;
  X11KeyboardLayoutNames& operator=(const X11KeyboardLayoutNames&) = delete;

  bool isConnected() const { return display_ != nullptr; }
  std::optional<std::string> keyLabel(shortcuts::KeyCode keyCode) const override;
  bool isAltGr(shortcuts::KeyCode keyCode) const override;

 private:
  // The keysym of the X keycode at its first level in the active group; 0 when none.
  unsigned long firstLevelKeysym(unsigned int x11KeyCode) const;

  mutable std::mutex mutex_;
  Display* display_ = nullptr;  // used under mutex_
};

}  // namespace tavrin::platform
