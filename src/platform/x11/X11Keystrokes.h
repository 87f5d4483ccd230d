#pragma once
// The synthetic paste and copy keystrokes through XTest: Control+V / Control+C, with
// Shift added for terminals. Modifiers the user still holds from the shortcut are
// released first and pressed again afterwards, so the target sees only our modifiers.
// Main thread.

#include <memory>
#include <string>

#include "insertion/SyntheticKeyRegistry.h"
#include "insertion/TextPasting.h"

struct _XDisplay;

namespace tavrin::platform {

class X11Keystrokes final : public insertion::SyntheticKeystrokes {
 public:
  // None when no display can be opened or XTest is missing. The registry may be null.
  static std::unique_ptr<X11Keystrokes> open(const std::string& displayName,
                                             insertion::SyntheticKeyRegistry* registry);
  ~X11Keystrokes() override;

  bool postPaste(std::optional<insertion::AppCategory> appCategory) override;
  bool postCopy(insertion::AppCategory appCategory) override;

 private:
  X11Keystrokes(_XDisplay* display, insertion::SyntheticKeyRegistry* registry)
      : display_(display), registry_(registry) {}
  bool sendShortcut(bool withShift, unsigned long letterKeysym);

  _XDisplay* display_;
  insertion::SyntheticKeyRegistry* registry_;
};

}  // namespace tavrin::platform
