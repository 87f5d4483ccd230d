#pragma once
// The token of one observer (of a Published value, a notification name, ...). Destroying it or
// calling cancel() removes the observer; after that it is not called again (a call already
// running on another thread may still finish). Move-only; any thread.

#include <functional>
#include <utility>

namespace tavrin::runtime {

class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  Subscription(Subscription&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      remove_ = std::exchange(other.remove_, {});
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto remove = std::exchange(remove_, {})) remove();
  }
  bool isActive() const { return static_cast<bool>(remove_); }

 private:
  std::function<void()> remove_;
};

}  // namespace tavrin::runtime
