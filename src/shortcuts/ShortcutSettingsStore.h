#pragma once
// Keeps the user's shortcuts across launches in the user defaults: each binding as the data of
// its JSON form, and the hands-free mode as its text. Owns the shortcut defaults: a missing or
// unusable stored binding reads as its default (the dictate and Ask defaults are then written
// back). Never fails its caller. Used from the main executor (through the app state).

#include <memory>
#include <optional>
#include <string>

#include "foundation/UserDefaults.h"
#include "shortcuts/HandsFreeShortcutMode.h"
#include "shortcuts/ShortcutBinding.h"

namespace tavrin::shortcuts {

class ShortcutSettingsStore {
 public:
  explicit ShortcutSettingsStore(std::shared_ptr<foundation::UserDefaults> defaults)
      : defaults(std::move(defaults)) {}

  const std::shared_ptr<foundation::UserDefaults> defaults;
  const std::string key = "shortcutBinding";
  const std::string commandKey = "commandShortcutBinding";
  const std::string promotionKey = "promotionShortcutBinding";
  const std::string handsFreeModeKey = "handsFreeShortcutMode";
  const std::string customHandsFreeKey = "customHandsFreeShortcutBinding";

  // Right Command, right Option, right Option and Fn + Space.
  static ShortcutBinding defaultDictateBinding();
  static ShortcutBinding defaultCommandBinding();
  static ShortcutBinding defaultPromotionBinding();
  static ShortcutBinding defaultCustomHandsFreeBinding();

  ShortcutBinding loadDictateBinding();
  ShortcutBinding loadCommandBinding();
  ShortcutBinding loadPromotionBinding() const;
  ShortcutBinding loadCustomHandsFreeBinding() const;
  // Exactly "custom" is `custom`; absent or any other text is `linked`.
  HandsFreeShortcutMode loadHandsFreeMode() const;

  void saveDictateBinding(const ShortcutBinding& binding);
  void saveCommandBinding(const ShortcutBinding& binding);
  void savePromotionBinding(const ShortcutBinding& binding);
  // None removes the stored custom binding.
  void saveCustomHandsFreeBinding(const std::optional<ShortcutBinding>& binding);

 private:
  std::optional<ShortcutBinding> storedBinding(const std::string& key) const;
  void save(const std::string& key, const ShortcutBinding& binding);
};

}  // namespace tavrin::shortcuts
