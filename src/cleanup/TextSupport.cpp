#include "cleanup/TextSupport.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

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
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isLetterMarkOrNumber(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool isWhitespaceOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x85 || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0;
}
bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool isSpaceOrTab(char32_t c) {
  return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

namespace {

icu::UnicodeString toUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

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

std::string lowercased(std::string_view s) { return toUtf8(toUnicode(s).toLower(icu::Locale::getRoot())); }
std::string uppercased(std::string_view s) { return toUtf8(toUnicode(s).toUpper(icu::Locale::getRoot())); }

std::string_view trimWhitespaceAndNewlines(std::string_view s) { return trimWhere(s, isWhitespaceOrNewline); }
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
    bool space = isWhiteSpace(nextScalar(s, i));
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

std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return out;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  it->setText(ut, status);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  utext_close(ut);
  return out;
}

size_t characterCount(std::string_view s) { return characters(s).size(); }

size_t utf16Offset(std::string_view s, size_t byteOffset) {
  size_t units = 0;
  for (size_t i = 0; i < s.size() && i < byteOffset;) units += nextScalar(s, i) > 0xFFFF ? 2 : 1;
  return units;
}

size_t utf16Length(std::string_view s) { return utf16Offset(s, s.size()); }

size_t byteOffsetOfUtf16(std::string_view s, size_t target) {
  size_t units = 0;
  size_t i = 0;
  while (units < target && i < s.size()) units += nextScalar(s, i) > 0xFFFF ? 2 : 1;
  return units == target ? i : std::string_view::npos;
}

bool isValidUtf8(std::string_view s) {
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, bool caseInsensitive) : impl_(new Impl) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  impl_->pattern.reset(icu::RegexPattern::compile(
      toUnicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status)) impl_->pattern.reset();
}

Regex::~Regex() { delete impl_; }

bool Regex::valid() const { return impl_->pattern != nullptr; }

namespace {

// Maps UTF-16 offsets of a converted string back to byte offsets of the source.
std::vector<size_t> byteOffsetsByUtf16(std::string_view s) {
  std::vector<size_t> map;
  map.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    char32_t c = nextScalar(s, i);
    map.push_back(at);
    if (c > 0xFFFF) map.push_back(at);
  }
  map.push_back(s.size());
  return map;
}

}  // namespace

std::vector<RegexMatch> Regex::findAll(std::string_view textIn) const {
  std::vector<RegexMatch> out;
  if (!valid()) return out;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString subject = toUnicode(textIn);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
  if (U_FAILURE(status)) return out;
  std::vector<size_t> map = byteOffsetsByUtf16(textIn);
  auto toBytes = [&map](int32_t start, int32_t end) {
    if (start < 0) return ByteRange{std::string_view::npos, std::string_view::npos};
    return ByteRange{map[static_cast<size_t>(start)], map[static_cast<size_t>(end)]};
  };
  while (matcher->find(status) && U_SUCCESS(status)) {
    RegexMatch match;
    match.whole = toBytes(matcher->start(status), matcher->end(status));
    for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
      match.groups.push_back(toBytes(matcher->start(g, status), matcher->end(g, status)));
    }
    out.push_back(std::move(match));
  }
  return out;
}

bool Regex::matches(std::string_view textIn) const {
  if (!valid()) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString subject = toUnicode(textIn);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
  return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view textIn) const {
  if (!valid()) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString subject = toUnicode(textIn);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
  return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

}  // namespace tavrin::cleanup::text
