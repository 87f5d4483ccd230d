#include "shortcuts/KeyboardLayoutNames.h"

#include <mutex>

#include "runtime/NotificationCenter.h"

namespace tavrin::shortcuts {
namespace {

struct InstalledNames {
  std::mutex mutex;
  std::shared_ptr<const KeyboardLayoutNames> names;  // guarded by mutex
};

constexpr const char* kKeyboardLayoutDidChange = "KeyboardLayoutNames.didChange";

InstalledNames& installedNames() {
  static InstalledNames installed;
  return installed;
}

}  // namespace

void installKeyboardLayoutNames(std::shared_ptr<const KeyboardLayoutNames> names) {
  auto& installed = installedNames();
  std::lock_guard lock(installed.mutex);
  installed.names = std::move(names);
}

std::shared_ptr<const KeyboardLayoutNames> installedKeyboardLayoutNames() {
  auto& installed = installedNames();
  std::lock_guard lock(installed.mutex);
  return installed.names;
}

bool isLayoutAltGr(KeyCode keyCode) {
  const auto names = installedKeyboardLayoutNames();
  return names && names->isAltGr(keyCode);
}

void announceKeyboardLayoutChange() {
  runtime::NotificationCenter::defaultCenter().post(kKeyboardLayoutDidChange);
}

runtime::Subscription observeKeyboardLayoutChanges(std::function<void()> observer) {
  return runtime::NotificationCenter::defaultCenter().addObserver(
      kKeyboardLayoutDidChange,
      [observer = std::move(observer)](const runtime::Notification&) { observer(); });
}

}  // namespace tavrin::shortcuts
