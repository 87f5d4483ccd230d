#include "cleanup/TextSupport.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavrin::cleanup::text {

bool overlaps(ByteRange a, ByteRange b) {
  return a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end;
}

char32_t nextScalar(std::string_view s, size_t& offset) {
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(offset);
  U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  offset = static_cast<size_t>(i);
  return static_cast<char32_t>(c);
}

std::u32string scalars(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out.push_back(nextScalar(s, i));
  return out;
}

void appendScalar(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
  if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool isPunctuation(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0; }
bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isLowercaseLetter(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER; }
bool isNumber(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';  // the only ASCII characters with a numeric type
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isLetterMarkOrNumber(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool isSpaceOrTab(char32_t c) {
  return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

namespace {

template <typename Pred>
std::string_view trimWhere(std::string_view s, Pred pred) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!pred(nextScalar(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    int32_t i = static_cast<int32_t>(end);
    UChar32 c = 0;
    U8_PREV_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(begin), i, c);
    if (!pred(static_cast<char32_t>(c))) break;
    end = static_cast<size_t>(i);
  }
  return s.substr(begin, end - begin);
}

template <typename Pred>
std::string filterScalars(std::string_view s, Pred pred) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = nextScalar(s, i);
    if (pred(c)) out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string_view trimPunctuation(std::string_view s) { return trimWhere(s, isPunctuation); }
std::string_view trimScalars(std::string_view s, bool (*predicate)(char32_t)) {
  return trimWhere(s, predicate);
}
std::string_view trimCharacters(std::string_view s, std::string_view asciiSet) {
  return trimWhere(
      s, [asciiSet](char32_t c) { return c < 0x80 && asciiSet.find(static_cast<char>(c)) != asciiSet.npos; });
}

std::vector<std::string_view> splitAtWhiteSpace(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    // ASCII needs no decoding.
    const auto byte = static_cast<unsigned char>(s[i]);
    const bool space =
        byte < 0x80 ? (++i, foundation::isWhitespace(byte)) : foundation::isWhitespace(nextScalar(s, i));
    if (space && start != std::string_view::npos) {
      pieces.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= s.size()) {
    size_t at = s.find(separator, start);
    if (at == std::string_view::npos) at = s.size();
    if (at > start) pieces.push_back(s.substr(start, at - start));
    start = at + separator.size();
  }
  return pieces;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

std::string digitsOf(std::string_view s) { return filterScalars(s, isNumber); }
std::string lettersAndDigitsOf(std::string_view s) {
  return filterScalars(s, [](char32_t c) { return isLetter(c) || isNumber(c); });
}

}  // namespace tavrin::cleanup::text
