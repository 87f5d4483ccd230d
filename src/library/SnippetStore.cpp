#include "library/SnippetStore.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "foundation/JsonCoding.h"
#include "foundation/JsonError.h"
#include "foundation/UnicodeText.h"
#include "library/NormalizedEntryStrings.h"
#include "library/SnippetPhrases.h"
#include "library/StoredSettingsValue.h"
#include "library/UnreadableCopy.h"

namespace tavrin::library {
namespace {

using foundation::JsonCodingOptions;

// The stored form: aliases, kind and date may be missing; a kind, when present, must
// be one of the two raw values.
struct StoredSnippet {
  foundation::Uuid id;
  std::string triggerPhrase;
  std::optional<std::vector<std::string>> aliases;
  std::optional<Snippet::Kind> kind;
  std::string content;
  std::optional<runtime::WallTime> updatedAt;
  TAVRIN_JSON_FIELDS(StoredSnippet, id, triggerPhrase, aliases, kind, content, updatedAt)
};

}  // namespace

SnippetStore::SnippetStore(foundation::UserDefaults& defaults, std::string storageKey,
                           runtime::Executor& main, std::filesystem::path keptCopiesFolder,
                           runtime::NotificationCenter& notifications)
    : defaults_(defaults),
      storageKey_(std::move(storageKey)),
      main_(main),
      keptCopiesFolder_(std::move(keptCopiesFolder)),
      notifications_(notifications),
      snippets_(main, {}) {
  load();
}

void SnippetStore::load() {
  auto stored = storedSettingsValue(defaults_, storageKey_);
  if (!stored) return;
  auto decoded = decodeStoredSettingsValue<std::vector<StoredSnippet>>(*stored);
  if (!decoded) {
    unreadableStoredValue_ = std::move(stored->bytes);
    return;
  }
  const runtime::WallTime now = main_.clock().now();
  std::vector<Snippet> loaded;
  loaded.reserve(decoded->size());
  for (StoredSnippet& s : *decoded) {
    loaded.push_back(Snippet{s.id, std::move(s.triggerPhrase),
                             std::move(s.aliases).value_or(std::vector<std::string>{}), Snippet::Kind::insert,
                             std::move(s.content), s.updatedAt.value_or(now)});
  }
  snippets_.set(std::move(loaded));
}

void SnippetStore::setSnippets(std::vector<Snippet> snippets) {
  compiledPhrases_.clear();
  snippets_.set(std::move(snippets));
  persist();
}

void SnippetStore::persist() {
  std::vector<StoredSnippet> stored;
  for (const Snippet& s : snippets_.get()) {
    stored.push_back(StoredSnippet{s.id, s.triggerPhrase, s.aliases, s.kind, s.content, s.updatedAt});
  }
  std::string json;
  try {
    json = foundation::encodeJson(stored, JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonEncodingError&) {
    return;
  }
  if (unreadableStoredValue_) {
    // Never write over data we could not read without keeping it first.
    if (keepUnreadableCopy(keptCopiesFolder_, storageKey_, *unreadableStoredValue_, main_.clock().now())
            .empty())
      return;
    unreadableStoredValue_.reset();
  }
  defaults_.setData(storageKey_, foundation::UserDefaultsData(json.begin(), json.end()));
  notifications_.post(std::string(didChangeNotification), this);
}

void SnippetStore::upsert(Snippet snippet) {
  snippet.aliases = normalizedEntryStrings(snippet.aliases);
  snippet.kind = Snippet::Kind::insert;
  snippet.updatedAt = main_.clock().now();
  std::vector<Snippet> list = snippets_.get();
  const auto existing =
      std::find_if(list.begin(), list.end(), [&](const Snippet& s) { return s.id == snippet.id; });
  if (existing != list.end()) {
    *existing = std::move(snippet);
  } else {
    list.push_back(std::move(snippet));
  }
  setSnippets(std::move(list));
}

void SnippetStore::deleteSnippet(const foundation::Uuid& id) {
  std::vector<Snippet> list = snippets_.get();
  std::erase_if(list, [&](const Snippet& s) { return s.id == id; });
  setSnippets(std::move(list));
}

std::optional<std::string> SnippetStore::validationMessageForSaving(const Snippet& snippet) const {
  std::vector<Snippet> list = snippets_.get();
  const auto existing =
      std::find_if(list.begin(), list.end(), [&](const Snippet& s) { return s.id == snippet.id; });
  std::size_t index = 0;
  if (existing != list.end()) {
    *existing = snippet;
    index = static_cast<std::size_t>(existing - list.begin());
  } else {
    list.push_back(snippet);
    index = list.size() - 1;
  }
  return validate(snippet, index, list);
}

std::optional<std::string> SnippetStore::rowValidationMessage(const foundation::Uuid& id) const {
  const std::vector<Snippet> list = snippets_.get();
  const auto it = std::find_if(list.begin(), list.end(), [&](const Snippet& s) { return s.id == id; });
  if (it == list.end()) return std::nullopt;
  return validate(*it, static_cast<std::size_t>(it - list.begin()), list);
}

std::optional<std::string> SnippetStore::validate(const Snippet& snippet, std::size_t index,
                                                  const std::vector<Snippet>& list) {
  return SnippetPhrases(list).validate(snippet, index);
}

std::vector<std::pair<std::size_t, const Snippet*>> SnippetStore::validSnippets(
    const std::vector<Snippet>& list) {
  const SnippetPhrases phrases(list);
  std::map<foundation::Uuid, std::size_t> firstIndex;
  for (std::size_t i = 0; i < list.size(); ++i) firstIndex.try_emplace(list[i].id, i);
  std::vector<std::pair<std::size_t, const Snippet*>> valid;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!phrases.validate(list[i], firstIndex.at(list[i].id))) valid.emplace_back(i, &list[i]);
  }
  return valid;
}

std::string SnippetStore::normalizedPhrase(std::string_view text) {
  std::string phrase = foundation::collapsedWhitespace(foundation::lowercased(foundation::trimmed(text)));
  while (!phrase.empty() && std::string_view(".,!?").find(phrase.back()) != std::string_view::npos) {
    phrase.pop_back();
    phrase = std::string(foundation::trimmed(phrase));
  }
  // One normalisation form, so canonically equivalent phrases compare equal.
  return foundation::nfc(phrase);
}

std::vector<SnippetStore::TriggerPhraseEntry> SnippetStore::triggerPhraseEntries(const Snippet& snippet,
                                                                                 std::int64_t snippetIndex) {
  std::vector<TriggerPhraseEntry> entries;
  auto add = [&](std::string_view phrase) {
    std::string normal = normalizedPhrase(phrase);
    if (!normal.empty()) entries.push_back({std::move(normal), snippetIndex});
  };
  add(snippet.triggerPhrase);
  for (const std::string& alias : snippet.aliases) add(alias);
  return entries;
}

std::vector<std::string> SnippetStore::parseAliases(std::string_view text) {
  std::vector<std::string> aliases;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string part = foundation::collapsedWhitespace(text.substr(start, comma - start));
    if (!part.empty()) aliases.push_back(std::move(part));
    start = comma + 1;
  }
  return aliases;
}

}  // namespace tavrin::library
