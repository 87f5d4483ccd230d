#include "foundation/Regex.h"

#include <unicode/regex.h>

#include <cctype>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace tavrin::foundation {

struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Enough for every fixed pattern of the app and the phrases of a large snippet list;
// beyond it the cache starts afresh rather than grow with user input.
constexpr std::size_t kCacheCapacity = 2048;

std::uint32_t icuFlags(const Regex::Options& options) {
  std::uint32_t flags = 0;
  if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options.multiline) flags |= UREGEX_MULTILINE;
  if (options.dotAll) flags |= UREGEX_DOTALL;
  return flags;
}

// A read-only ICU string over `units`, without copying them.
icu::UnicodeString alias(const std::u16string& units) {
  return icu::UnicodeString(false, units.data(), static_cast<int32_t>(units.size()));
}

}  // namespace

std::shared_ptr<const Regex::Compiled> Regex::lookUpOrCompile(std::string_view pattern,
                                                              const Options& options) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Regex::Compiled>> cache;  // guarded by mutex
  std::string key;
  key.reserve(pattern.size() + 1);
  key.push_back(static_cast<char>('0' + icuFlags(options)));
  key.append(pattern);
  {
    std::lock_guard lock(mutex);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
  }
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(alias(toUtf16(pattern)), icuFlags(options), parseError, status));
  std::shared_ptr<const Regex::Compiled> result;
  if (U_SUCCESS(status))
    result = std::make_shared<const Regex::Compiled>(Regex::Compiled{std::move(compiled)});
  std::lock_guard lock(mutex);
  if (cache.size() >= kCacheCapacity) cache.clear();
  cache.emplace(std::move(key), result);
  return result;
}

namespace {

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern,
                                              const icu::UnicodeString& input) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  if (U_FAILURE(status)) throw std::bad_alloc();
  return matcher;
}

std::optional<RegexMatch> currentMatch(const icu::RegexMatcher& matcher, const Utf16Text& text) {
  RegexMatch match;
  const int32_t groupCount = matcher.groupCount();
  match.groups.reserve(static_cast<std::size_t>(groupCount) + 1);
  for (int32_t group = 0; group <= groupCount; ++group) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher.start(group, status);
    const int32_t end = matcher.end(group, status);
    if (U_FAILURE(status) || start < 0) {
      match.groups.emplace_back();
      continue;
    }
    const TextRange utf16{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    const auto bytes = text.utf8Range(utf16);
    // The engine works on code points, so its ranges always fall on character boundaries.
    if (!bytes) return std::nullopt;
    match.groups.push_back(RegexGroup{*bytes, utf16});
  }
  return match;
}

}  // namespace

std::string_view RegexMatch::text(std::string_view searched, std::size_t group) const {
  if (group >= groups.size() || !groups[group]) return {};
  return searched.substr(groups[group]->bytes.location, groups[group]->bytes.length);
}

Regex::Regex(std::string_view pattern, Options options) : compiled_(lookUpOrCompile(pattern, options)) {
  if (!compiled_) throw std::invalid_argument("invalid regular expression: " + std::string(pattern));
}

std::optional<Regex> Regex::compile(std::string_view pattern, Options options) {
  auto compiled = lookUpOrCompile(pattern, options);
  if (!compiled) return std::nullopt;
  return Regex(std::move(compiled));
}

std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (const char c : literal) {
    const auto byte = static_cast<unsigned char>(c);
    // A backslash before any ASCII punctuation makes it literal; letters must stay bare,
    // since a backslash turns them into escapes.
    if (byte < 0x80 && std::ispunct(byte)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool Regex::matches(std::string_view text) const {
  const std::u16string units = toUtf16(text);
  const icu::UnicodeString input = alias(units);
  UErrorCode status = U_ZERO_ERROR;
  return matcherFor(*compiled_->pattern, input)->matches(status) && U_SUCCESS(status);
}

bool Regex::contains(std::string_view text) const {
  const std::u16string units = toUtf16(text);
  const icu::UnicodeString input = alias(units);
  return matcherFor(*compiled_->pattern, input)->find();
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
  const Utf16Text utf16(text);
  const icu::UnicodeString input = alias(utf16.units());
  const auto matcher = matcherFor(*compiled_->pattern, input);
  if (!matcher->find()) return std::nullopt;
  return currentMatch(*matcher, utf16);
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const { return findAll(Utf16Text(text)); }

std::vector<RegexMatch> Regex::findAll(const Utf16Text& text) const {
  const icu::UnicodeString input = alias(text.units());
  const auto matcher = matcherFor(*compiled_->pattern, input);
  std::vector<RegexMatch> matches;
  while (matcher->find()) {
    if (auto match = currentMatch(*matcher, text)) matches.push_back(std::move(*match));
  }
  return matches;
}

std::optional<std::vector<RegexMatch>> Regex::findAllWithin(const Utf16Text& text,
                                                            std::int32_t timeLimit) const {
  const icu::UnicodeString input = alias(text.units());
  const auto matcher = matcherFor(*compiled_->pattern, input);
  UErrorCode status = U_ZERO_ERROR;
  matcher->setTimeLimit(timeLimit, status);
  std::vector<RegexMatch> matches;
  while (matcher->find(status)) {
    if (auto match = currentMatch(*matcher, text)) matches.push_back(std::move(*match));
  }
  if (U_FAILURE(status)) return std::nullopt;
  return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
  const std::u16string units = toUtf16(text);
  const icu::UnicodeString input = alias(units);
  const std::u16string replacement = toUtf16(replacementTemplate);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString result =
      matcherFor(*compiled_->pattern, input)->replaceAll(alias(replacement), status);
  if (U_FAILURE(status)) {
    throw std::invalid_argument("invalid replacement template: " + std::string(replacementTemplate));
  }
  return toUtf8(std::u16string_view(result.getBuffer(), static_cast<std::size_t>(result.length())));
}

std::string Regex::replaceAll(
    std::string_view text,
    const std::function<std::string(const RegexMatch&, std::string_view text)>& replacement) const {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const RegexMatch& match : findAll(text)) {
    const TextRange& whole = match.whole().bytes;
    out.append(text, copied, whole.location - copied);
    out.append(replacement(match, text));
    copied = whole.end();
  }
  out.append(text, copied);
  return out;
}

}  // namespace tavrin::foundation
