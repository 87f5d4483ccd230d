#include "ui/pill/PillAnimator.h"

#include <cmath>
#include <numbers>

namespace tavrin::ui::pill {

using namespace std::chrono_literals;

namespace {
constexpr double kSettle = 0.001;
constexpr runtime::Duration kFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);

double easeOf(design::AnimationCurve curve, double t) {
  if (curve == design::AnimationCurve::easeInOut) return PillAnimator::bezier(0.42, 0, 0.58, 1, t);
  return PillAnimator::bezier(0, 0, 0.58, 1, t);
}
}  // namespace

struct PillAnimator::Motion {
  double from = 0;
  double to = 0;
  double velocity = 0;  // units per second at the start (springs)
  double start = 0;     // seconds on the monotonic clock
  std::optional<design::AnimationPreset> curve;

  bool isSpring() const {
    return curve && (curve->curve == design::AnimationCurve::spring ||
                     curve->curve == design::AnimationCurve::interactiveSpring);
  }

  // Position and velocity `elapsed` seconds after the start.
  std::pair<double, double> at(double elapsed) const {
    if (!curve || elapsed <= 0) return {elapsed <= 0 && curve ? from : to, curve ? velocity : 0};
    if (isSpring()) {
      const double omega = 2 * std::numbers::pi / std::max(curve->response.count(), 1e-3);
      const double zeta = std::min(curve->dampingFraction, 0.999);
      const double damped = omega * std::sqrt(1 - zeta * zeta);
      const double a = from - to;
      const double b = (velocity + zeta * omega * a) / damped;
      const double decay = std::exp(-zeta * omega * elapsed);
      const double c = std::cos(damped * elapsed);
      const double s = std::sin(damped * elapsed);
      const double position = to + decay * (a * c + b * s);
      const double speed =
          decay * ((b * damped - zeta * omega * a) * c - (a * damped + zeta * omega * b) * s);
      return {position, speed};
    }
    const double duration = curve->duration.count();
    if (duration <= 0 || elapsed >= duration) return {to, 0};
    const double progress = easeOf(curve->curve, elapsed / duration);
    const double step = 1e-3;
    const double ahead = easeOf(curve->curve, std::min(elapsed / duration + step, 1.0));
    return {from + (to - from) * progress, (to - from) * (ahead - progress) / (step * duration)};
  }

  bool settled(double elapsed) const {
    if (!curve) return true;
    if (!isSpring()) return elapsed >= curve->duration.count();
    const auto [position, speed] = at(elapsed);
    return std::abs(position - to) < kSettle && std::abs(speed) < kSettle * 10;
  }
};

PillAnimator::PillAnimator(runtime::Executor& main)
    : main_(main), motions_(std::make_unique<std::map<Channel, Motion>>()) {}

PillAnimator::~PillAnimator() {
  if (ticker_) ticker_->invalidate();
}

double PillAnimator::now() const {
  return std::chrono::duration<double>(main_.clock().monotonicNow().time_since_epoch()).count();
}

double PillAnimator::bezier(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  auto curveAt = [](double p1, double p2, double u) {
    const double v = 1 - u;
    return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
  };
  double low = 0, high = 1, u = t;
  for (int i = 0; i < 40; ++i) {  // the x curve only rises: bisection finds u with x(u) = t
    u = (low + high) / 2;
    if (curveAt(x1, x2, u) < t)
      low = u;
    else
      high = u;
  }
  return curveAt(y1, y2, u);
}

void PillAnimator::animate(Channel channel, double target,
                           const std::optional<design::AnimationPreset>& curve) {
  const double t = now();
  auto found = motions_->find(channel);
  Motion motion;
  if (found == motions_->end()) {
    motion.from = target;
  } else {
    const auto [position, speed] = found->second.at(t - found->second.start);
    motion.from = position;
    motion.velocity = speed;
  }
  motion.to = target;
  motion.start = t;
  motion.curve = curve;
  if (!curve || motion.from == target) {
    motion.curve.reset();
    motion.from = target;
    motion.velocity = 0;
  }
  (*motions_)[channel] = motion;
  if (motion.curve) ensureTicking();
}

double PillAnimator::value(Channel channel, double fallback) const {
  auto found = motions_->find(channel);
  if (found == motions_->end()) return fallback;
  return found->second.at(now() - found->second.start).first;
}

double PillAnimator::target(Channel channel, double fallback) const {
  auto found = motions_->find(channel);
  return found == motions_->end() ? fallback : found->second.to;
}

bool PillAnimator::isMoving() const {
  const double t = now();
  for (const auto& [channel, motion] : *motions_)
    if (!motion.settled(t - motion.start)) return true;
  return false;
}

void PillAnimator::ensureTicking() {
  if (ticker_) return;
  ticker_ = main_.scheduleRepeating(kFrameInterval, [this](runtime::Timer&) { tick(); });
}

void PillAnimator::tick() {
  const bool moving = isMoving();
  if (!moving) {
    for (auto& [channel, motion] : *motions_) {
      motion.from = motion.to;
      motion.curve.reset();
      motion.velocity = 0;
    }
    ticker_->invalidate();
    ticker_.reset();
  }
  if (onFrame) onFrame();
}

}  // namespace tavrin::ui::pill
