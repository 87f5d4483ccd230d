#include "audio/InputDeviceListing.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

#include "foundation/UnicodeText.h"

namespace tavrin::audio {

AudioInputDeviceInfo describeInputDevice(const InputDeviceProperties& properties) {
  const auto id = std::to_string(properties.id);
  AudioInputDeviceInfo info;
  info.id = properties.id;
  info.uid = properties.uid.value_or("unknown-" + id);
  info.name = properties.name.value_or("Audio Device " + id);
  info.isAvailable = properties.isAlive.value_or(false);
  const std::string uid = foundation::lowercased(info.uid);
  info.isBuiltIn = uid.find("builtin") != std::string::npos || uid.find("built-in") != std::string::npos ||
                   properties.transport == InputTransport::builtIn;
  info.isBluetooth = properties.transport == InputTransport::bluetooth;
  return info;
}

void sortInputDevices(std::vector<AudioInputDeviceInfo>& devices) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  if (U_SUCCESS(status)) collator->setStrength(icu::Collator::SECONDARY);
  auto nameLess = [&](const std::string& a, const std::string& b) {
    if (!collator) return foundation::caseFolded(a) < foundation::caseFolded(b);
    UErrorCode compareStatus = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, compareStatus) == UCOL_LESS;
  };
  std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
    if (a.isBuiltIn != b.isBuiltIn) return a.isBuiltIn;
    return nameLess(a.name, b.name);
  });
}

}  // namespace tavrin::audio
