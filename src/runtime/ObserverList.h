#pragma once
// Internal to the runtime: a list of callbacks that can be snapshotted for delivery while
// observers come and go, on any thread, even from inside a callback.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/Subscription.h"

namespace tavrin::runtime::detail {

template <class Callback>
class ObserverList : public std::enable_shared_from_this<ObserverList<Callback>> {
 public:
  struct Entry {
    explicit Entry(Callback fn) : callback(std::move(fn)) {}
    Callback callback;
    std::atomic<bool> active{true};
  };
  using Snapshot = std::vector<std::shared_ptr<Entry>>;

  Subscription add(Callback callback) {
    auto entry = std::make_shared<Entry>(std::move(callback));
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(entry);
    }
    std::weak_ptr<ObserverList> weakList = this->shared_from_this();
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakList, weakEntry] {
      const auto entry = weakEntry.lock();
      if (!entry) return;
      entry->active.store(false, std::memory_order_release);
      if (const auto list = weakList.lock()) list->remove(entry);
    });
  }

  Snapshot snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  // Calls every observer still active, with no lock held.
  template <class... Args>
  static void deliver(const Snapshot& snapshot, const Args&... args) {
    for (const auto& entry : snapshot) {
      if (entry->active.load(std::memory_order_acquire)) entry->callback(args...);
    }
  }

 private:
  void remove(const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(mutex_);
    std::erase(entries_, entry);
  }

  mutable std::mutex mutex_;
  Snapshot entries_;  // guarded by mutex_
};

}  // namespace tavrin::runtime::detail
