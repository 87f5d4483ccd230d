#include "speech/foundation/StringUtils.h"

#include "foundation/UnicodeText.h"

namespace vocalframe::foundation::StringUtils {

int levenshteinDistance(std::string_view first, std::string_view second) {
  return levenshteinDistance(tavrin::foundation::graphemes(first), tavrin::foundation::graphemes(second));
}

}  // namespace vocalframe::foundation::StringUtils
