#include "speech/boosting/TermText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "foundation/UnicodeText.h"
#include "speech/foundation/StringUtils.h"

namespace vocalframe::boosting::text {
namespace {

std::uint32_t categoryMask(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)); }

}  // namespace

std::vector<Scalar> scalarRanges(std::string_view text) {
  std::vector<Scalar> out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out.push_back({c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), static_cast<std::size_t>(begin),
                   static_cast<std::size_t>(i)});
  }
  return out;
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  for (const Scalar& scalar : scalarRanges(text)) out.push_back(scalar.value);
  return out;
}

void appendScalar(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
  if (!failed) out.append(buffer, static_cast<std::size_t>(length));
}

bool isControlOrFormat(char32_t c) { return (categoryMask(c) & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0; }
bool isDecimalDigit(char32_t c) { return (categoryMask(c) & U_GC_ND_MASK) != 0; }
bool isLetterOrMark(char32_t c) { return (categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }
bool isSpaceSeparator(char32_t c) { return (categoryMask(c) & U_GC_ZS_MASK) != 0; }
bool isLetterMarkOrNumber(char32_t c) {
  return (categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool isLowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

std::string normalize(std::string_view input) {
  std::string out;
  bool lastWasSpace = true;
  for (const char32_t c : scalars(tavrin::foundation::lowercased(input))) {
    if (isLetterMarkOrNumber(c) || c == U'\'' || c == U'-') {
      appendScalar(out, c);
      lastWasSpace = false;
    } else if (c == U' ' || c == U'\t' || c == U'\n') {
      if (!lastWasSpace && !out.empty()) out.push_back(' ');
      lastWasSpace = true;
    }
  }
  return std::string(tavrin::foundation::trimmed(out));
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

float similarity(std::string_view first, std::string_view second) {
  const std::string a = tavrin::foundation::lowercased(first);
  const std::string b = tavrin::foundation::lowercased(second);
  const auto lengthA = tavrin::foundation::graphemeCount(a);
  const auto lengthB = tavrin::foundation::graphemeCount(b);
  const auto longest = std::max(lengthA, lengthB);
  if (longest == 0) return 1.0f;
  const int distance = foundation::StringUtils::levenshteinDistance(a, b);
  return 1.0f - static_cast<float>(distance) / static_cast<float>(longest);
}

}  // namespace vocalframe::boosting::text
