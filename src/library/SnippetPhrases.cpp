#include "library/SnippetPhrases.h"

#include <unordered_set>

#include "foundation/UnicodeText.h"
#include "library/SnippetStore.h"

namespace tavrin::library {
namespace {

std::vector<std::string> normalForms(const Snippet& snippet) {
  std::vector<std::string> forms;
  for (auto& entry : SnippetStore::triggerPhraseEntries(snippet, 0))
    forms.push_back(std::move(entry.normalizedText));
  return forms;
}

bool isBlank(std::string_view text) { return foundation::trimmed(text).empty(); }

}  // namespace

SnippetPhrases::SnippetPhrases(const std::vector<Snippet>& list) {
  entries_.reserve(list.size());
  blankContent_.reserve(list.size());
  for (const Snippet& snippet : list) {
    entries_.push_back(normalForms(snippet));
    blankContent_.push_back(isBlank(snippet.content));
  }
}

std::optional<std::string> SnippetPhrases::validate(const Snippet& snippet, std::size_t index) const {
  if (SnippetStore::normalizedPhrase(snippet.triggerPhrase).empty()) {
    return std::string(SnippetStore::kMessageAddSnippet);
  }
  if (isBlank(snippet.content)) return std::string(SnippetStore::kMessageAddContent);
  std::unordered_set<std::string> own;
  for (std::string& form : normalForms(snippet)) {
    if (!own.insert(std::move(form)).second) return std::string(SnippetStore::kMessageNotUnique);
  }
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    if (blankContent_[k]) continue;
    for (const std::string& form : entries_[k]) {
      if (!own.contains(form)) continue;
      if (k != index) return std::string(SnippetStore::kMessageUsedElsewhere);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::library
