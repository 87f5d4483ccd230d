#pragma once
// Unicode regular expressions in ICU syntax over UTF-8 text. A Regex is a cheap,
// immutable handle to a compiled pattern; compiled patterns are cached process-wide,
// so compiling the same pattern again costs a look-up. Matches carry their ranges in
// bytes and in UTF-16 units. Any thread; one Regex may be used by many threads at once.

#include "foundation/Utf16Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::foundation {

struct RegexGroup {
  TextRange bytes;
  TextRange utf16;
};

struct RegexMatch {
  // Index 0 is the whole match; a group that took no part in the match is empty.
  std::vector<std::optional<RegexGroup>> groups;

  const RegexGroup& whole() const { return *groups.front(); }
  // The text of `group` in the searched `text`; empty when the group did not match.
  std::string_view text(std::string_view searched, std::size_t group = 0) const;
};

struct RegexOptions {
  bool caseInsensitive = false;
  bool multiline = false;  // ^ and $ match at line breaks
  bool dotAll = false;     // . matches line breaks
};

class Regex {
 public:
  using Options = RegexOptions;

  // Compiles a pattern that is known to be valid; an invalid one throws std::invalid_argument.
  explicit Regex(std::string_view pattern, Options options = {});
  // Compiles a pattern built at run time; empty when it does not compile.
  static std::optional<Regex> compile(std::string_view pattern, Options options = {});
  // The pattern that matches `literal` character for character.
  static std::string escape(std::string_view literal);

  // Whether the whole text matches.
  bool matches(std::string_view text) const;
  bool contains(std::string_view text) const;
  std::optional<RegexMatch> firstMatch(std::string_view text) const;
  // Every match from left to right, without overlap. The Utf16Text form avoids converting
  // the same text again when several patterns search it.
  std::vector<RegexMatch> findAll(std::string_view text) const;
  std::vector<RegexMatch> findAll(const Utf16Text& text) const;
  // Like findAll, for a pattern that may backtrack badly on hostile text: gives nothing once
  // the whole search has used `timeLimit` of the engine's time units (each some ten thousand
  // match steps, well under a millisecond).
  std::optional<std::vector<RegexMatch>> findAllWithin(const Utf16Text& text, std::int32_t timeLimit) const;
  // Replaces every match by `replacementTemplate`, in which $n and ${name} stand for a
  // group and a backslash quotes the next character (insert user text with the form below).
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
  // Replaces every match by what `replacement` returns for it.
  std::string replaceAll(
      std::string_view text,
      const std::function<std::string(const RegexMatch&, std::string_view text)>& replacement) const;

 private:
  struct Compiled;
  static std::shared_ptr<const Compiled> lookUpOrCompile(std::string_view pattern, const Options& options);
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace tavrin::foundation
