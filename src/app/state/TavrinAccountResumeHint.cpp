#include "app/state/TavrinAccountResumeHint.h"

#include <string_view>

namespace tavrin::app {

std::optional<TavrinAccountResumeHint> TavrinAccountResumeHint::load(
    const foundation::UserDefaults& defaults) {
  const auto data = defaults.data(kDefaultsKey);
  if (!data) return std::nullopt;
  try {
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    return foundation::decodeJson<TavrinAccountResumeHint>(text, foundation::JsonCodingOptions::iso8601());
  } catch (const foundation::JsonDecodingError&) {
    return std::nullopt;
  }
}

void TavrinAccountResumeHint::save(foundation::UserDefaults& defaults) const {
  const std::string text = foundation::encodeJson(*this, foundation::JsonCodingOptions::iso8601());
  defaults.setData(kDefaultsKey, foundation::UserDefaultsData(text.begin(), text.end()));
}

}  // namespace tavrin::app
