#pragma once
// The few timing curves every view animates with, so buttons, menus, the pill, the
// dashboard, the set-up screens and the key caps move alike. Plain constants; any thread.

#include <chrono>

namespace tavrin::ui::design {

using Seconds = std::chrono::duration<double>;

enum class AnimationCurve { easeOut, easeInOut, spring, interactiveSpring };

struct AnimationPreset {
  AnimationCurve curve = AnimationCurve::easeOut;
  Seconds duration{0};  // for the eased curves: the whole run (one half cycle when repeating)
  Seconds response{0};  // for springs
  double dampingFraction = 0;
  Seconds blendDuration{0};
  bool repeatsForeverAutoReversing = false;

  friend bool operator==(const AnimationPreset&, const AnimationPreset&) = default;
};

namespace detail {
constexpr AnimationPreset eased(AnimationCurve curve, double seconds, bool repeats = false) {
  return {curve, Seconds(seconds), Seconds(0), 0, Seconds(0), repeats};
}
constexpr AnimationPreset spring(AnimationCurve curve, double response, double damping, double blend) {
  return {curve, Seconds(0), Seconds(response), damping, Seconds(blend), false};
}
}  // namespace detail

struct AnimationPresets {
  static constexpr AnimationPreset quick = detail::eased(AnimationCurve::easeOut, 0.12);
  static constexpr AnimationPreset logo = detail::eased(AnimationCurve::easeOut, 0.16);
  static constexpr AnimationPreset stepChange = detail::eased(AnimationCurve::easeInOut, 0.2);
  static constexpr AnimationPreset dashboardSpring = detail::spring(AnimationCurve::spring, 0.3, 0.8, 0);
  static constexpr AnimationPreset pillSpring = detail::spring(AnimationCurve::spring, 0.26, 0.86, 0);
  static constexpr AnimationPreset pillFast = detail::eased(AnimationCurve::easeOut, 0.09);
  static constexpr AnimationPreset pillFade = detail::eased(AnimationCurve::easeOut, 0.16);
  static constexpr AnimationPreset pillContent = detail::eased(AnimationCurve::easeOut, 0.14);
  static constexpr AnimationPreset pillIcon = detail::eased(AnimationCurve::easeInOut, 0.15);
  static constexpr AnimationPreset pillInteractive =
      detail::spring(AnimationCurve::interactiveSpring, 0.1, 0.74, 0.25);
  static constexpr AnimationPreset keyCapPulse = detail::eased(AnimationCurve::easeInOut, 2.0, true);
};

// Hover and press feedback of the shared controls: the quick ease-out.
struct AppAnimation {
  static constexpr const AnimationPreset& quickEaseOut = AnimationPresets::quick;
};

}  // namespace tavrin::ui::design
