#include "library/NormalizedEntryStrings.h"

#include <unordered_set>

#include "foundation/UnicodeText.h"
#include "library/SnippetStore.h"

namespace tavrin::library {

std::vector<std::string> normalizedEntryStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  for (const std::string& text : texts) {
    std::string cleaned = foundation::collapsedWhitespace(text);
    std::string key = SnippetStore::normalizedPhrase(cleaned);
    if (key.empty() || !seen.insert(std::move(key)).second) continue;
    result.push_back(std::move(cleaned));
  }
  return result;
}

}  // namespace tavrin::library
