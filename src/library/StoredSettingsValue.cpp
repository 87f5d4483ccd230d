#include "library/StoredSettingsValue.h"

#include <variant>

namespace tavrin::library {

std::optional<StoredSettingsValue> storedSettingsValue(const foundation::UserDefaults& defaults,
                                                       std::string_view key) {
  const auto value = defaults.object(key);
  if (!value) return std::nullopt;
  if (const auto* data = std::get_if<foundation::UserDefaultsData>(&*value)) {
    return StoredSettingsValue{{data->begin(), data->end()}, true};
  }
  if (const auto* text = std::get_if<std::string>(&*value)) return StoredSettingsValue{*text, false};
  const foundation::Json json = defaults.json(key).value_or(foundation::Json());
  return StoredSettingsValue{json.dump(-1, ' ', false, foundation::Json::error_handler_t::replace), false};
}

}  // namespace tavrin::library
