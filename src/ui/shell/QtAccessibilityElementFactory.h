#pragma once
// The accessibility elements of the desktop with our own windows answered in-process: an
// element of this process reads and writes Qt's accessibility interfaces on the GUI thread,
// and every other process goes to `otherProcesses` (AT-SPI). Our own windows are never read
// through the accessibility bus, whose answer would come from our GUI thread while the
// caller may be holding it. Calls on our elements from other threads wait for the GUI
// thread at most the element's messaging time-out. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/AccessibilityElement.h"

namespace tavrin::ui::shell {

class QtAccessibilityElementFactory final : public foundation::AccessibilityElementFactory {
 public:
  // The process of the active window, asked on the caller's thread.
  using ActiveProcess = std::function<std::optional<std::int32_t>()>;

  QtAccessibilityElementFactory(std::shared_ptr<foundation::AccessibilityElementFactory> otherProcesses,
                                ActiveProcess activeProcess, std::int32_t ownProcess);

  // Ours while our window is the active one, else the other processes' desktop.
  foundation::AccessibilityElementPtr systemWide() override;
  foundation::AccessibilityElementPtr application(std::int32_t pid) override;

 private:
  std::shared_ptr<foundation::AccessibilityElementFactory> otherProcesses_;
  ActiveProcess activeProcess_;
  std::int32_t ownProcess_;
};

}  // namespace tavrin::ui::shell
