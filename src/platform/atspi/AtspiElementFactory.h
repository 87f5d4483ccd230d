#pragma once
// Our accessibility element seam on AT-SPI: the desktop as a whole, the application of a
// process, and the elements their attributes lead to (focused application, element and
// window; role, title, text, selection). Every bus call runs on the session's AT-SPI
// thread with the element's messaging time-out as the bus's; a caller waits that long and
// a short hop more, then gets kAXErrorCannotComplete. Elements: any thread but the AT-SPI
// thread. systemWide asks the active process on the caller's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/AccessibilityElement.h"

namespace tavrin::platform {

class AtspiSession;

class AtspiElementFactory final : public foundation::AccessibilityElementFactory {
 public:
  // The process of the active window: the focused application when no focus event named one.
  using ActiveProcess = std::function<std::optional<std::int32_t>()>;

  // Elements keep the session only weakly: once it is gone their calls cannot complete.
  AtspiElementFactory(const std::shared_ptr<AtspiSession>& session, ActiveProcess activeProcess);

  foundation::AccessibilityElementPtr systemWide() override;
  foundation::AccessibilityElementPtr application(std::int32_t pid) override;

 private:
  std::weak_ptr<AtspiSession> session_;
  ActiveProcess activeProcess_;
};

}  // namespace tavrin::platform
