#pragma once
// Where the desktop's light or dark preference comes from (the settings portal on Linux,
// a fake in tests). `current` may block briefly on the main thread; `watch` reports each
// change on a thread of the source's own.

#include <functional>
#include <memory>
#include <optional>

#include "ui/design/Appearance.h"

namespace tavrin::ui::design {

class ColorSchemeSource {
 public:
  virtual ~ColorSchemeSource() = default;
  // None when the desktop does not say.
  virtual std::optional<ColorScheme> current() = 0;
  // Reports every later change until the source is destroyed.
  virtual void watch(std::function<void(std::optional<ColorScheme>)> onChange) = 0;
};

}  // namespace tavrin::ui::design
