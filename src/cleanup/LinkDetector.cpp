#include "cleanup/LinkDetector.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <string>

#include "cleanup/TextSupport.h"
#include "foundation/Regex.h"

namespace tavrin::cleanup {

namespace {

class PatternAndPhoneLinkDetector final : public LinkDetector {
 public:
  bool containsLinkOrPhoneNumber(std::string_view text) const override {
    static const foundation::Regex link(
        R"((?:\b[a-z][a-z0-9+.\-]*://\S+)|(?:\bwww\.[a-z0-9\-]+(?:\.[a-z0-9\-]+)+)|)"
        R"((?:\b[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?)*)"
        R"(\.(?:com|net|org|io|ai|co|edu|gov|app|dev|me|us|uk|de|fr|ca|info|biz|ly|gg|tv)\b(?:/\S*)?))",
        {.caseInsensitive = true});
    if (link.contains(text)) return true;
    return containsPhoneNumber(text);
  }

 private:
  static bool containsPhoneNumber(std::string_view text) {
    // A phone number has digits; text without any needs no matcher.
    const std::u32string all = text::scalars(text);
    if (std::none_of(all.begin(), all.end(), text::isNumber)) return false;
    const i18n::phonenumbers::PhoneNumberUtil& util = *i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumberMatcher matcher(util, std::string(text), "US",
                                                   i18n::phonenumbers::PhoneNumberMatcher::POSSIBLE, 64);
    return matcher.HasNext();
  }
};

}  // namespace

const LinkDetector& LinkDetector::standard() {
  static const PatternAndPhoneLinkDetector detector;
  return detector;
}

}  // namespace tavrin::cleanup
