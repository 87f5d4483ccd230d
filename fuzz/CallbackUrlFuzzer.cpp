// Feeds arbitrary bytes, as a link any program may open with the app's scheme, to the URL
// parser and to the sign-in callback's reader. The parser may only parse or refuse; the
// callback reader may only give its items or refuse with the sign-in's own error; anything
// else is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/TavrinAuthCoordinator.h"
#include "foundation/UrlComponents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  (void)tavrin::foundation::UrlComponents::parse(url);
  try {
    (void)tavrin::backend::TavrinAuthCoordinator::callbackParameters(url, "tavrin://auth/callback");
  } catch (const tavrin::backend::TavrinAuthCoordinatorException&) {
  }
  return 0;
}
