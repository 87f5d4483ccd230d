#pragma once
// Internal to the snippet store: the normal forms of every snippet of one list,
// computed once, so validating each snippet of a list against all others stays
// linear in the number of phrases. Plain value; any thread.

#include <optional>
#include <string>
#include <vector>

#include "library/Snippet.h"

namespace tavrin::library {

class SnippetPhrases {
 public:
  explicit SnippetPhrases(const std::vector<Snippet>& list);

  // The message for `snippet` at position `index` of the list, or none when it is valid.
  std::optional<std::string> validate(const Snippet& snippet, std::size_t index) const;

 private:
  std::vector<std::vector<std::string>> entries_;  // per snippet, its non-empty normal forms
  std::vector<bool> blankContent_;
};

}  // namespace tavrin::library
