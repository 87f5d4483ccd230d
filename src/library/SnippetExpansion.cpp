// Matching a spoken command against the snippets, and expanding snippet phrases inside
// dictated text. Phrases are compared in their normal form; positions count UTF-16 units.
#include <algorithm>
#include <unordered_set>

#include "foundation/UnicodeText.h"
#include "library/SnippetStore.h"

namespace tavrin::library {

using cleanup::ItalicSpan;
using cleanup::StyledText;
using foundation::TextRange;
using foundation::Utf16Text;

const std::vector<std::string>& SnippetStore::commandSuffixWords() {
  static const std::vector<std::string> words{"block", "snippet", "template"};
  return words;
}

bool SnippetStore::matchesSuffixVariant(const Snippet& snippet, std::string_view phrase) {
  const auto& suffixes = commandSuffixWords();
  for (const TriggerPhraseEntry& entry : triggerPhraseEntries(snippet, 0)) {
    const std::string& e = entry.normalizedText;
    if (phrase.size() <= e.size() || !phrase.starts_with(e) || phrase[e.size()] != ' ') continue;
    const std::string_view rest = phrase.substr(e.size() + 1);
    if (std::find(suffixes.begin(), suffixes.end(), rest) != suffixes.end()) return true;
  }
  return false;
}

std::optional<Snippet> SnippetStore::snippetMatchingCommand(std::string_view spoken) const {
  const std::string phrase = normalizedPhrase(spoken);
  if (phrase.empty()) return std::nullopt;
  const std::vector<Snippet> list = snippets_.get();
  const auto valid = validSnippets(list);
  for (const auto& [index, snippet] : valid) {
    for (const TriggerPhraseEntry& entry : triggerPhraseEntries(*snippet, 0)) {
      if (entry.normalizedText == phrase) return *snippet;
    }
  }
  for (const auto& [index, snippet] : valid) {
    if (matchesSuffixVariant(*snippet, phrase)) return *snippet;
  }
  return std::nullopt;
}

std::optional<foundation::Regex> SnippetStore::phraseRegex(std::string_view phrase) {
  std::string words;
  std::size_t start = 0;
  while (start <= phrase.size()) {
    const std::size_t space = std::min(phrase.find(' ', start), phrase.size());
    if (space > start) {
      if (!words.empty()) words += "\\s+";
      words += foundation::Regex::escape(phrase.substr(start, space - start));
    }
    start = space + 1;
  }
  if (words.empty()) return std::nullopt;
  // Not glued to a letter, digit or underscore on either side. Only the phrase ignores
  // case: closing the letter classes over case would make each pattern ten times
  // slower to compile, and they are closed under case already.
  return foundation::Regex::compile("(?<![\\p{L}\\p{N}_])(?i:" + words + ")(?![\\p{L}\\p{N}_])");
}

TextRange SnippetStore::rangeAbsorbingTerminalPunctuation(TextRange range, const Utf16Text& text,
                                                          std::string_view utf8Text) {
  const auto bytes = text.utf8Range(range);
  if (!bytes || bytes->end() >= utf8Text.size()) return range;
  const bool onlySpaceBefore = foundation::trimmed(utf8Text.substr(0, bytes->location)).empty();
  const bool closingMark = std::string_view(".!?").find(utf8Text[bytes->end()]) != std::string_view::npos;
  if (!onlySpaceBefore || !closingMark || !foundation::trimmed(utf8Text.substr(bytes->end() + 1)).empty()) {
    return range;
  }
  return {range.location, range.length + 1};
}

std::optional<SnippetStore::ExpansionCandidate> SnippetStore::makeExpansionCandidate(
    const foundation::RegexMatch& match, const Utf16Text& text, std::string_view utf8Text, bool isVariant,
    const Snippet& snippet, std::int64_t sourceIndex) {
  const TextRange range = match.whole().utf16;
  const auto bytes = text.utf8Range(range);
  if (!bytes) return std::nullopt;
  return ExpansionCandidate{snippet, rangeAbsorbingTerminalPunctuation(range, text, utf8Text),
                            std::string(utf8Text.substr(bytes->location, bytes->length)), isVariant,
                            sourceIndex};
}

std::vector<SnippetStore::ExpansionCandidate> SnippetStore::resolveOverlaps(
    std::vector<ExpansionCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ExpansionCandidate& a, const ExpansionCandidate& b) {
                     if (a.range.location != b.range.location) return a.range.location < b.range.location;
                     if (a.range.length != b.range.length) return a.range.length > b.range.length;
                     if (a.isAlias != b.isAlias) return !a.isAlias;
                     return a.sourceIndex < b.sourceIndex;
                   });
  std::vector<ExpansionCandidate> kept;
  std::size_t end = 0;
  for (ExpansionCandidate& candidate : candidates) {
    if (candidate.range.location < end) continue;
    end = candidate.range.end();
    kept.push_back(std::move(candidate));
  }
  return kept;
}

StyledText SnippetStore::applyExpansions(std::string_view text, const std::vector<ItalicSpan>& italicSpans,
                                         const std::vector<ExpansionCandidate>& kept) {
  const Utf16Text text16(text);
  std::string output;
  std::vector<ItalicSpan> spans;
  std::int64_t src = 0;
  std::int64_t dst = 0;
  auto copyGap = [&](std::int64_t gapEnd) {
    if (gapEnd <= src) return;
    for (const ItalicSpan& span : italicSpans) {
      const std::int64_t start = std::max(span.utf16Location, src);
      const std::int64_t end = std::min(span.utf16Location + span.utf16Length, gapEnd);
      if (end > start) spans.push_back({std::max<std::int64_t>(start - src + dst, 0), end - start});
    }
    const auto bytes =
        text16.utf8Range({static_cast<std::size_t>(src), static_cast<std::size_t>(gapEnd - src)});
    if (bytes) output.append(text.substr(bytes->location, bytes->length));
    dst += gapEnd - src;
  };
  for (const ExpansionCandidate& candidate : kept) {
    copyGap(static_cast<std::int64_t>(candidate.range.location));
    output += candidate.snippet.content;
    dst += static_cast<std::int64_t>(foundation::toUtf16(candidate.snippet.content).size());
    src = static_cast<std::int64_t>(candidate.range.end());
  }
  copyGap(static_cast<std::int64_t>(text16.units().size()));
  return StyledText(std::move(output), std::move(spans));
}

const foundation::Regex* SnippetStore::phraseMatcher(const std::string& phrase,
                                                     std::string_view searchable) const {
  auto it = compiledPhrases_.find(phrase);
  if (it == compiledPhrases_.end()) {
    it = compiledPhrases_.emplace(phrase, CompiledPhrase{foundation::caseFolded(phrase), false, std::nullopt})
             .first;
  }
  CompiledPhrase& compiled = it->second;
  // A phrase the text cannot contain, even ignoring case and spacing, has no match; its
  // pattern is compiled only once some text could contain it.
  if (searchable.find(compiled.caseFolded) == std::string_view::npos) return nullptr;
  if (!compiled.compiled) {
    compiled.regex = phraseRegex(phrase);
    compiled.compiled = true;
  }
  return compiled.regex ? &*compiled.regex : nullptr;
}

std::size_t SnippetStore::compiledPatternCount() const {
  return static_cast<std::size_t>(std::count_if(compiledPhrases_.begin(), compiledPhrases_.end(),
                                                [](const auto& entry) { return entry.second.compiled; }));
}

SnippetStore::Expansion SnippetStore::expandSnippets(StyledText styledText) const {
  const Utf16Text text16(styledText.text);
  if (text16.units().empty()) return {std::move(styledText), {}};
  const std::vector<Snippet> list = snippets_.get();
  const std::string searchable = foundation::collapsedWhitespace(foundation::caseFolded(styledText.text));
  std::vector<ExpansionCandidate> candidates;
  for (const auto& [index, snippet] : validSnippets(list)) {
    if (normalizedPhrase(snippet->triggerPhrase).empty()) continue;
    std::unordered_set<std::string> seen;
    for (const TriggerPhraseEntry& entry : triggerPhraseEntries(*snippet, static_cast<std::int64_t>(index))) {
      std::vector<std::pair<std::string, bool>> phrases{{entry.normalizedText, false}};
      for (const std::string& word : commandSuffixWords())
        phrases.emplace_back(entry.normalizedText + " " + word, true);
      for (const auto& [phrase, isVariant] : phrases) {
        if (!seen.insert(phrase).second) continue;
        const foundation::Regex* regex = phraseMatcher(phrase, searchable);
        if (!regex) continue;
        for (const foundation::RegexMatch& match : regex->findAll(text16)) {
          if (auto candidate = makeExpansionCandidate(match, text16, styledText.text, isVariant, *snippet,
                                                      static_cast<std::int64_t>(index))) {
            candidates.push_back(std::move(*candidate));
          }
        }
      }
    }
  }
  std::vector<ExpansionCandidate> kept = resolveOverlaps(std::move(candidates));
  if (kept.empty()) return {std::move(styledText), {}};
  Expansion result{applyExpansions(styledText.text, styledText.italicSpans, kept), {}};
  for (const ExpansionCandidate& candidate : kept) {
    result.matches.push_back(
        {candidate.snippet.id, candidate.matchedText,
         static_cast<std::int64_t>(foundation::toUtf16(candidate.snippet.content).size())});
  }
  return result;
}

}  // namespace tavrin::library
