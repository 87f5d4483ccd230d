#pragma once
// Published<T>: an observable property of the app state. After each assignment (also of an
// equal value) every subscriber gets the old and the new value, later, on the main executor, in
// assignment order; a subscriber does not get the value current when it subscribed. Assign on
// the main executor; read from any thread.

#include <functional>
#include <memory>
#include <mutex>

#include "runtime/Executor.h"
#include "runtime/ObserverList.h"

namespace tavrin::runtime {

template <class T>
class Published {
 public:
  using Observer = std::function<void(const T& oldValue, const T& newValue)>;

  Published(Executor& main, T initial) : main_(main), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T newValue) {
    std::unique_lock lock(mutex_);
    T oldValue = std::exchange(value_, newValue);
    lock.unlock();
    main_.post([observers = observers_->snapshot(), oldValue = std::move(oldValue),
                newValue = std::move(newValue)] { List::deliver(observers, oldValue, newValue); });
  }
  Published& operator=(T newValue) {
    set(std::move(newValue));
    return *this;
  }

  Subscription subscribe(Observer observer) const { return observers_->add(std::move(observer)); }

 private:
  using List = detail::ObserverList<Observer>;

  Executor& main_;
  mutable std::mutex mutex_;
  T value_;  // guarded by mutex_
  std::shared_ptr<List> observers_ = std::make_shared<List>();
};

}  // namespace tavrin::runtime
