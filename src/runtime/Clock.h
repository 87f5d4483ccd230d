#pragma once
// Wall and monotonic time behind one injectable interface, so every timing,
// freshness window and time stamp in a test is deterministic. Any thread.

#include <atomic>
#include <chrono>

namespace tavrin::runtime {

// Wall dates count microseconds: every date of the stored and sent forms (years 0001 to
// 9999, and the numeric form's microseconds) fits, where nanoseconds end in 2262.
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using MonotonicTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual MonotonicTime monotonicNow() const = 0;
};

// The machine's clocks.
class SystemClock final : public Clock {
 public:
  WallTime now() const override {
    return std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::now());
  }
  MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }

  // One shared instance for production wiring.
  static SystemClock& shared();
};

// A clock that moves only when told to. Wall and monotonic time advance together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wallStart = WallTime{std::chrono::seconds{1'700'000'000}})
      : wallOffset_(wallStart.time_since_epoch().count()) {}

  WallTime now() const override {
    return WallTime{WallTime::duration{wallOffset_.load(std::memory_order_acquire) +
                                       std::chrono::duration_cast<WallTime::duration>(elapsed()).count()}};
  }
  MonotonicTime monotonicNow() const override { return MonotonicTime{elapsed()}; }

  void advance(Duration by) { elapsedNanos_.fetch_add(by.count(), std::memory_order_acq_rel); }
  // Moves only the wall clock, as a user changing the system time would.
  void setWall(WallTime wall) {
    wallOffset_.store(
        wall.time_since_epoch().count() - std::chrono::duration_cast<WallTime::duration>(elapsed()).count(),
        std::memory_order_release);
  }

 private:
  Duration elapsed() const { return Duration{elapsedNanos_.load(std::memory_order_acquire)}; }

  std::atomic<WallTime::rep> wallOffset_;
  std::atomic<Duration::rep> elapsedNanos_{0};
};

}  // namespace tavrin::runtime
