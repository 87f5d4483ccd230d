#include "shortcuts/ShortcutSettingsStore.h"

namespace tavrin::shortcuts {

namespace {

constexpr std::int64_t kStoredVersion = 1;

}  // namespace

ShortcutBinding ShortcutSettingsStore::defaultDictateBinding() {
  return ShortcutBinding::modifierOnly(keyCodes::rightCommand);
}

ShortcutBinding ShortcutSettingsStore::defaultCommandBinding() {
  return ShortcutBinding::modifierOnly(keyCodes::rightOption);
}

ShortcutBinding ShortcutSettingsStore::defaultPromotionBinding() {
  return ShortcutBinding::modifierOnly(keyCodes::rightOption);
}

ShortcutBinding ShortcutSettingsStore::defaultCustomHandsFreeBinding() {
  return ShortcutBinding::combo(keyCodes::space, modifierFlags::function);
}

std::optional<ShortcutBinding> ShortcutSettingsStore::storedBinding(const std::string& bindingKey) const {
  auto data = defaults->data(bindingKey);
  if (!data) return std::nullopt;
  try {
    auto binding = foundation::decodeJson<ShortcutBinding>(
        std::string_view{reinterpret_cast<const char*>(data->data()), data->size()});
    if (binding.version == kStoredVersion) return binding;
  } catch (const foundation::JsonDecodingError&) {
    // A corrupt or foreign value reads as absent.
  }
  return std::nullopt;
}

void ShortcutSettingsStore::save(const std::string& bindingKey, const ShortcutBinding& binding) {
  const std::string text = foundation::encodeJson(binding);
  defaults->setData(bindingKey, foundation::UserDefaultsData(text.begin(), text.end()));
}

ShortcutBinding ShortcutSettingsStore::loadDictateBinding() {
  if (auto binding = storedBinding(key)) return *binding;
  auto fallback = defaultDictateBinding();
  save(key, fallback);
  return fallback;
}

ShortcutBinding ShortcutSettingsStore::loadCommandBinding() {
  if (auto binding = storedBinding(commandKey)) return *binding;
  auto fallback = defaultCommandBinding();
  save(commandKey, fallback);
  return fallback;
}

ShortcutBinding ShortcutSettingsStore::loadPromotionBinding() const {
  return storedBinding(promotionKey).value_or(defaultPromotionBinding());
}

ShortcutBinding ShortcutSettingsStore::loadCustomHandsFreeBinding() const {
  return storedBinding(customHandsFreeKey).value_or(defaultCustomHandsFreeBinding());
}

HandsFreeShortcutMode ShortcutSettingsStore::loadHandsFreeMode() const {
  auto text = defaults->object(handsFreeModeKey);
  const auto* stored = text ? std::get_if<std::string>(&*text) : nullptr;
  return stored != nullptr && *stored == "custom" ? HandsFreeShortcutMode::custom
                                                  : HandsFreeShortcutMode::linked;
}

void ShortcutSettingsStore::saveDictateBinding(const ShortcutBinding& binding) { save(key, binding); }

void ShortcutSettingsStore::saveCommandBinding(const ShortcutBinding& binding) { save(commandKey, binding); }

void ShortcutSettingsStore::savePromotionBinding(const ShortcutBinding& binding) {
  save(promotionKey, binding);
}

void ShortcutSettingsStore::saveCustomHandsFreeBinding(const std::optional<ShortcutBinding>& binding) {
  if (binding) {
    save(customHandsFreeKey, *binding);
  } else {
    defaults->remove(customHandsFreeKey);
  }
}

}  // namespace tavrin::shortcuts
