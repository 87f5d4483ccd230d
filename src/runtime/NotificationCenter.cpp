#include "runtime/NotificationCenter.h"

namespace tavrin::runtime {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

std::shared_ptr<NotificationCenter::List> NotificationCenter::listFor(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto& list = byName_[name];
  if (!list) list = std::make_shared<List>();
  return list;
}

Subscription NotificationCenter::addObserver(const std::string& name, Observer observer, const void* sender) {
  if (sender != nullptr) {
    observer = [sender, inner = std::move(observer)](const Notification& notification) {
      if (notification.sender == sender) inner(notification);
    };
  }
  return listFor(name)->add(std::move(observer));
}

void NotificationCenter::post(const Notification& notification) {
  std::shared_ptr<List> list;
  {
    std::lock_guard lock(mutex_);
    const auto found = byName_.find(notification.name);
    if (found == byName_.end()) return;
    list = found->second;
  }
  List::deliver(list->snapshot(), notification);
}

}  // namespace tavrin::runtime
