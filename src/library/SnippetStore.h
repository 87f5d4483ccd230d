#pragma once
// The user's snippets: the list kept in the settings store under one key, the phrase
// normal form every comparison uses, validation with its messages, saving and deleting,
// and the two uses of the list: matching a whole spoken command and expanding phrases
// inside dictated text. Every change of the list is stored and announced with
// "SnippetStore.didChange". Main executor only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleanup/StyledText.h"
#include "foundation/Regex.h"
#include "foundation/UserDefaults.h"
#include "foundation/Utf16Text.h"
#include "library/Snippet.h"
#include "runtime/Executor.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Published.h"

namespace tavrin::library {

// One expansion applied to a dictated text.
struct SnippetExpansionMatch {
  foundation::Uuid snippetID;
  std::string matchedText;
  // UTF-16 length of the inserted content.
  std::int64_t replacementLength = 0;
  bool operator==(const SnippetExpansionMatch&) const = default;
};

class SnippetStore {
 public:
  static constexpr std::string_view didChangeNotification = "SnippetStore.didChange";
  static constexpr std::string_view defaultStorageKey = "commandModeSnippets";

  static constexpr std::string_view kMessageAddSnippet = "Add a snippet.";
  static constexpr std::string_view kMessageAddContent = "Add text for Tavrin to insert.";
  static constexpr std::string_view kMessageNotUnique = "Snippet and aliases must be unique.";
  static constexpr std::string_view kMessageUsedElsewhere =
      "Snippet or alias already used by another snippet.";

  struct TriggerPhraseEntry {
    std::string normalizedText;
    std::int64_t snippetIndex = 0;
    bool operator==(const TriggerPhraseEntry&) const = default;
  };

  // One match of one phrase in a dictated text; ranges in UTF-16 units.
  struct ExpansionCandidate {
    Snippet snippet;
    // The stretch the content replaces: the match, plus an absorbed closing mark.
    foundation::TextRange range;
    // The matched text as written, without an absorbed mark.
    std::string matchedText;
    // True only for a suffix variant ("<phrase> block").
    bool isAlias = false;
    std::int64_t sourceIndex = 0;
  };

  struct Expansion {
    cleanup::StyledText styledText;
    std::vector<SnippetExpansionMatch> matches;
  };

  // Loads the list stored under `storageKey`; an undecodable value, or one stored under
  // another type than data, gives an empty list and is copied into `keptCopiesFolder`
  // before the first write replaces it.
  SnippetStore(foundation::UserDefaults& defaults, std::string storageKey, runtime::Executor& main,
               std::filesystem::path keptCopiesFolder,
               runtime::NotificationCenter& notifications = runtime::NotificationCenter::defaultCenter());
  SnippetStore(const SnippetStore&) = delete;
  SnippetStore& operator=(const SnippetStore&) = delete;

  std::vector<Snippet> snippets() const { return snippets_.get(); }
  // Publishes the list, then stores it (every assignment, also of an equal list).
  void setSnippets(std::vector<Snippet> snippets);
  runtime::Subscription subscribe(runtime::Published<std::vector<Snippet>>::Observer observer) {
    return snippets_.subscribe(std::move(observer));
  }

  // Stores the current list and posts the notification; silent when encoding fails.
  void persist();
  // Saves a snippet from the editor (validated by the caller): aliases cleaned, kind
  // `insert`, stamped now, replacing the snippet with its id or appended.
  void upsert(Snippet snippet);
  // Removes every snippet with `id`; always stores and notifies.
  void deleteSnippet(const foundation::Uuid& id);

  std::optional<std::string> validationMessageForSaving(const Snippet& snippet) const;
  std::optional<std::string> rowValidationMessage(const foundation::Uuid& id) const;
  static std::optional<std::string> validate(const Snippet& snippet, std::size_t index,
                                             const std::vector<Snippet>& list);

  static std::string normalizedPhrase(std::string_view text);
  static std::vector<TriggerPhraseEntry> triggerPhraseEntries(const Snippet& snippet,
                                                              std::int64_t snippetIndex);
  static std::vector<std::string> parseAliases(std::string_view text);

  // Matching and expansion (SnippetExpansion.cpp).
  std::optional<Snippet> snippetMatchingCommand(std::string_view phrase) const;
  Expansion expandSnippets(cleanup::StyledText styledText) const;
  // How many phrase patterns are compiled for the current list: only those of phrases
  // some expanded text could contain, since each one costs noticeable time to compile.
  std::size_t compiledPatternCount() const;

  static const std::vector<std::string>& commandSuffixWords();
  static bool matchesSuffixVariant(const Snippet& snippet, std::string_view normalizedPhrase);
  static std::optional<foundation::Regex> phraseRegex(std::string_view normalizedPhrase);
  static std::optional<ExpansionCandidate> makeExpansionCandidate(const foundation::RegexMatch& match,
                                                                  const foundation::Utf16Text& text,
                                                                  std::string_view utf8Text, bool isVariant,
                                                                  const Snippet& snippet,
                                                                  std::int64_t sourceIndex);
  static foundation::TextRange rangeAbsorbingTerminalPunctuation(foundation::TextRange range,
                                                                 const foundation::Utf16Text& text,
                                                                 std::string_view utf8Text);
  static std::vector<ExpansionCandidate> resolveOverlaps(std::vector<ExpansionCandidate> candidates);
  static cleanup::StyledText applyExpansions(std::string_view text,
                                             const std::vector<cleanup::ItalicSpan>& italicSpans,
                                             const std::vector<ExpansionCandidate>& kept);

 private:
  void load();
  // The snippets that take part in matching, with their list positions.
  static std::vector<std::pair<std::size_t, const Snippet*>> validSnippets(const std::vector<Snippet>& list);
  struct CompiledPhrase {
    std::string caseFolded;
    // Whether `regex` was compiled yet (it stays none for a phrase without words).
    bool compiled = false;
    std::optional<foundation::Regex> regex;
  };
  // The phrase's pattern when the case-folded `searchable` text can contain the phrase,
  // compiled on first need; none otherwise.
  const foundation::Regex* phraseMatcher(const std::string& phrase, std::string_view searchable) const;

  foundation::UserDefaults& defaults_;
  std::string storageKey_;
  runtime::Executor& main_;
  std::filesystem::path keptCopiesFolder_;
  runtime::NotificationCenter& notifications_;
  // The stored value when it did not decode (or is not data), kept until a copy of it is written.
  std::optional<std::string> unreadableStoredValue_;
  runtime::Published<std::vector<Snippet>> snippets_;
  // The phrases of the current list seen by expansion, so each dictation does not fold or
  // compile them again.
  mutable std::unordered_map<std::string, CompiledPhrase> compiledPhrases_;
};

}  // namespace tavrin::library
