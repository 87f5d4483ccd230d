#pragma once
// Presents values that move over time: each channel eases along a cubic Bézier or follows a
// damped spring towards its target, retargeted from where it stands with the speed it has.
// While anything moves it ticks at most 60 times a second on the main executor and calls
// `onFrame`; at rest nothing runs. Main executor only.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "runtime/Executor.h"
#include "ui/design/AnimationPresets.h"

namespace tavrin::ui::pill {

class PillAnimator {
 public:
  using Channel = int;

  explicit PillAnimator(runtime::Executor& main);
  ~PillAnimator();
  PillAnimator(const PillAnimator&) = delete;
  PillAnimator& operator=(const PillAnimator&) = delete;

  // Moves `channel` to `target` along `curve`, or at once without one. A new channel starts
  // at its target.
  void animate(Channel channel, double target, const std::optional<design::AnimationPreset>& curve);
  // The presented value now; `fallback` for a channel never set.
  double value(Channel channel, double fallback = 0) const;
  double target(Channel channel, double fallback = 0) const;
  bool isMoving() const;

  std::function<void()> onFrame;

  // A cubic Bézier ease from (0,0) to (1,1) through (x1,y1), (x2,y2), at progress `t`.
  static double bezier(double x1, double y1, double x2, double y2, double t);

 private:
  struct Motion;
  double now() const;
  void ensureTicking();
  void tick();

  runtime::Executor& main_;
  std::unique_ptr<std::map<Channel, Motion>> motions_;
  std::optional<runtime::Timer> ticker_;
};

}  // namespace tavrin::ui::pill
