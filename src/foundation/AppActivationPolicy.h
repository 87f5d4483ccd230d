#pragma once
// Keeps the application a menu-bar-only ("accessory") application while none of its
// windows is open, and a regular one (with a task-bar entry) while a tracked window is.
// A window is tracked from registerWindow until it closes. Main thread only.

#include <functional>
#include <map>

namespace tavrin::foundation {

class AppActivationPolicy {
 public:
  enum class Policy { regular, accessory };

  // A window as the policy sees it: it can report that it is about to close.
  class Window {
   public:
    using Removal = std::function<void()>;
    virtual ~Window() = default;
    // Calls `onWillClose` when the window is about to close, until the returned removal runs.
    virtual Removal observeWillClose(std::function<void()> onWillClose) = 0;
  };

  explicit AppActivationPolicy(std::function<void(Policy)> applyPolicy)
      : applyPolicy_(std::move(applyPolicy)) {}

  // Tracks the window (once) and makes the application regular.
  void registerWindow(Window& window);
  // Stops tracking; accessory once no tracked window remains.
  void unregisterWindow(Window& window);

  std::size_t trackedWindowCount() const { return closeObservers_.size(); }

 private:
  void applyPolicy();

  std::function<void(Policy)> applyPolicy_;
  std::map<Window*, Window::Removal> closeObservers_;  // by window identity
};

}  // namespace tavrin::foundation
