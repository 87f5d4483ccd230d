#pragma once
// The desktop's wish for less motion, kept for the pill: read once from its source and
// updated on each change the source reports (on a thread of its own), the new value taking
// effect on the main executor, where observers hear of it. No source, or one that says
// nothing, leaves motion on.

#include <functional>
#include <memory>
#include <optional>

#include "runtime/Executor.h"
#include "runtime/ObserverList.h"

namespace tavrin::ui::pill {

// Where the wish comes from (the settings portal on Linux, a fake in tests).
class ReduceMotionSource {
 public:
  virtual ~ReduceMotionSource() = default;
  // True: reduce motion; none when the desktop does not say. May block briefly.
  virtual std::optional<bool> current() = 0;
  // Reports every later change until the source is destroyed, on a thread of its own.
  virtual void watch(std::function<void(std::optional<bool>)> onChange) = 0;
};

class ReduceMotionSetting {
 public:
  ReduceMotionSetting(runtime::Executor& main, std::shared_ptr<ReduceMotionSource> source);
  ~ReduceMotionSetting();

  // Main executor.
  bool reduceMotion() const { return reduce_; }
  runtime::Subscription observe(std::function<void()> changed) { return observers_->add(std::move(changed)); }

 private:
  using List = runtime::detail::ObserverList<std::function<void()>>;
  runtime::Executor& main_;
  std::shared_ptr<ReduceMotionSource> source_;
  bool reduce_ = false;
  std::shared_ptr<List> observers_ = std::make_shared<List>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::ui::pill
