#pragma once
// Locked<T>: a value shared across threads behind its own mutex. Any thread. Keep the work done
// under the lock short: never call out, never take a second lock, never re-enter.

#include <mutex>
#include <utility>

namespace tavrin::runtime {

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Runs `access(T&)` under the lock and returns its result (by value: no reference to the
  // guarded value escapes the lock).
  template <class F>
  auto withLock(F&& access) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(access)(value_);
  }
  template <class F>
  auto withLock(F&& access) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(access)(std::as_const(value_));
  }

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;  // guarded by mutex_
};

}  // namespace tavrin::runtime
