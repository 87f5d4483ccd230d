#pragma once
// A keyboard layout for tests: fixed labels by key code and Right Alt as AltGr or not, installed
// for the lifetime of a `ScopedKeyboardLayoutNames`. Test code only.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shortcuts/KeyboardLayoutNames.h"

namespace tavrin::shortcuts {

class FakeKeyboardLayoutNames final : public KeyboardLayoutNames {
 public:
  FakeKeyboardLayoutNames(std::map<KeyCode, std::string> labels, bool altGr)
      : labels_(std::move(labels)), altGr_(altGr) {}

  std::optional<std::string> keyLabel(KeyCode keyCode) const override {
    const auto found = labels_.find(keyCode);
    if (found == labels_.end()) return std::nullopt;
    return found->second;
  }
  bool isAltGr(KeyCode keyCode) const override { return altGr_ && keyCode == keyCodes::rightOption; }

 private:
  std::map<KeyCode, std::string> labels_;
  bool altGr_;
};

class ScopedKeyboardLayoutNames {
 public:
  explicit ScopedKeyboardLayoutNames(std::shared_ptr<const KeyboardLayoutNames> names) {
    installKeyboardLayoutNames(std::move(names));
  }
  ~ScopedKeyboardLayoutNames() { installKeyboardLayoutNames(nullptr); }
  ScopedKeyboardLayoutNames(const ScopedKeyboardLayoutNames&) = delete;
  ScopedKeyboardLayoutNames& operator=(const ScopedKeyboardLayoutNames&) = delete;
};

}  // namespace tavrin::shortcuts
