#pragma once
// Named in-process notifications ("SnippetStore.didChange", window will-close, ...). post()
// calls every observer of the name synchronously on the posting thread, in the order they were
// added. One process-wide centre (defaultCenter()); services take a NotificationCenter& so tests
// inject their own. Any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/ObserverList.h"

namespace tavrin::runtime {

struct Notification {
  std::string name;
  const void* sender = nullptr;
  std::map<std::string, std::string> userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Observes `name` from any sender (or only from `sender` when given).
  Subscription addObserver(const std::string& name, Observer observer, const void* sender = nullptr);
  void post(const Notification& notification);
  void post(const std::string& name, const void* sender = nullptr) { post(Notification{name, sender, {}}); }

 private:
  using List = detail::ObserverList<Observer>;
  std::shared_ptr<List> listFor(const std::string& name);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<List>> byName_;  // guarded by mutex_
};

}  // namespace tavrin::runtime
