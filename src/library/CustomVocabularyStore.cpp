// Reading, migrating and writing the dictionary in the settings store.
#include <map>

#include "foundation/JsonCoding.h"
#include "foundation/JsonError.h"
#include "foundation/UnicodeText.h"
#include "foundation/Uuid.h"
#include "library/CustomVocabulary.h"
#include "library/StoredSettingsValue.h"
#include "library/UnreadableCopy.h"

namespace tavrin::library {
namespace {

using Entry = CustomVocabulary::DictionaryEntry;
using foundation::JsonCodingOptions;

// The stored form: "id", "description" and "updatedAt" may be missing.
struct StoredEntry {
  std::optional<std::string> id{};
  std::string term{};
  std::optional<std::string> description{};
  std::optional<runtime::WallTime> updatedAt{};
  TAVRIN_JSON_FIELDS(StoredEntry, id, term, description, updatedAt)
};

Entry entryFromStored(StoredEntry stored, const CustomVocabulary::Context& context) {
  std::optional<std::string> description;
  if (stored.description && !foundation::trimmed(*stored.description).empty()) {
    description = std::string(foundation::trimmed(*stored.description));
  }
  return Entry{stored.id ? std::move(*stored.id) : foundation::Uuid::random(context.random).uuidString(),
               std::move(stored.term), std::move(description),
               stored.updatedAt.value_or(context.clock.now())};
}

// Entries data that does not decode is copied aside before anything replaces it; false
// when that copy could not be written (the data must then stay).
bool keepUnreadableEntries(const CustomVocabulary::Context& context) {
  const auto stored = storedSettingsValue(context.defaults, CustomVocabulary::kEntriesKey);
  if (!stored || decodeStoredSettingsValue<std::vector<StoredEntry>>(*stored)) return true;
  return !keepUnreadableCopy(context.keptCopiesFolder, CustomVocabulary::kEntriesKey, stored->bytes,
                             context.clock.now())
              .empty();
}

// A terms mirror stored as anything but a list of texts is copied aside before the mirror
// is written anew; false when that copy could not be written.
bool keepUnreadableTerms(const CustomVocabulary::Context& context) {
  const auto stored = storedSettingsValue(context.defaults, CustomVocabulary::kTermsKey);
  if (!stored || context.defaults.stringArray(CustomVocabulary::kTermsKey)) return true;
  return !keepUnreadableCopy(context.keptCopiesFolder, CustomVocabulary::kTermsKey, stored->bytes,
                             context.clock.now())
              .empty();
}

// The entries of an undecodable array that still decode one by one, normalised, in order.
std::vector<Entry> salvagedEntries(std::string_view bytes, const CustomVocabulary::Context& context) {
  foundation::Json json;
  try {
    json = foundation::parseJson(bytes);
  } catch (const foundation::JsonDecodingError&) {
    return {};
  }
  if (!json.is_array()) return {};
  std::vector<Entry> decoded;
  for (const foundation::Json& element : json) {
    try {
      decoded.push_back(entryFromStored(
          foundation::decodeJsonValue<StoredEntry>(element, JsonCodingOptions::referenceDate()), context));
    } catch (const foundation::JsonDecodingError&) {
    }
  }
  return CustomVocabulary::normalizedEntries(decoded);
}

// One entry per term of a string list, reusing what survives of unreadable entries data.
std::vector<Entry> entriesFromTerms(const std::vector<std::string>& terms, std::vector<Entry> salvagedList,
                                    const CustomVocabulary::Context& context) {
  std::map<std::string, Entry> salvaged;
  for (Entry& entry : salvagedList) salvaged.emplace(foundation::foldingKey(entry.term), std::move(entry));
  std::vector<Entry> entries;
  for (std::string& term : CustomVocabulary::normalizedTerms(terms)) {
    if (const auto it = salvaged.find(foundation::foldingKey(term)); it != salvaged.end()) {
      entries.push_back(Entry{it->second.id, std::move(term), it->second.description, it->second.updatedAt});
    } else {
      entries.push_back(Entry{foundation::Uuid::random(context.random).uuidString(), std::move(term),
                              std::nullopt, context.clock.now()});
    }
  }
  return entries;
}

}  // namespace

std::vector<Entry> CustomVocabulary::loadEntries(const Context& context, foundation::DiagnosticLog& log) {
  const auto stored = storedSettingsValue(context.defaults, kEntriesKey);
  if (stored) {
    if (auto decoded = decodeStoredSettingsValue<std::vector<StoredEntry>>(*stored)) {
      std::vector<Entry> entries;
      for (StoredEntry& s : *decoded) entries.push_back(entryFromStored(std::move(s), context));
      return normalizedEntries(entries);
    }
  }
  const std::vector<Entry> salvaged = stored ? salvagedEntries(stored->bytes, context) : std::vector<Entry>{};
  struct Source {
    std::string_view key, eventCode, message;
  };
  const Source sources[] = {
      {kTermsKey, "custom_vocabulary.migrated_to_entries",
       "Migrated string-array vocabulary to entry format"},
      {kLegacyTermsKey, "custom_vocabulary.migrated_legacy_to_entries",
       "Migrated legacy Whisper vocabulary to entry format"},
  };
  for (const Source& source : sources) {
    if (!context.defaults.contains(source.key)) continue;
    std::vector<Entry> entries = entriesFromTerms(
        context.defaults.stringArray(source.key).value_or(std::vector<std::string>{}), salvaged, context);
    saveEntries(entries, context);
    log.log("vocabulary", foundation::DiagnosticLog::Level::info, source.eventCode, source.message,
            {{"termCount", std::to_string(entries.size())}});
    return entries;
  }
  // Without a list of terms to rebuild from, what still decodes stays in use; the stored
  // value itself is kept aside by the next save.
  return salvaged;
}

void CustomVocabulary::saveEntries(const std::vector<Entry>& entries, const Context& context) {
  const std::vector<Entry> normal = normalizedEntries(entries);
  std::vector<StoredEntry> stored;
  std::vector<std::string> terms;
  for (const Entry& entry : normal) {
    stored.push_back(StoredEntry{entry.id, entry.term, entry.description, entry.updatedAt});
    terms.push_back(entry.term);
  }
  std::string json;
  try {
    json = foundation::encodeJson(stored, JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonEncodingError&) {
    return;
  }
  if (!keepUnreadableEntries(context) || !keepUnreadableTerms(context)) return;
  context.defaults.setData(kEntriesKey, foundation::UserDefaultsData(json.begin(), json.end()));
  context.defaults.setStringArray(kTermsKey, std::move(terms));
  context.notifications.post(std::string(didChange));
}

}  // namespace tavrin::library
