#pragma once
// Finds web links and telephone numbers in free text, for telling structured content
// apart from prose. Links by pattern (scheme, "www." or a host under a common
// top-level domain); telephone numbers through libphonenumber's matcher for North
// American and international numbers. Any thread.

#include <string_view>

namespace tavrin::cleanup {

class LinkDetector {
 public:
  virtual ~LinkDetector() = default;
  virtual bool containsLinkOrPhoneNumber(std::string_view text) const = 0;

  // The detector clean-up uses.
  static const LinkDetector& standard();
};

}  // namespace tavrin::cleanup
