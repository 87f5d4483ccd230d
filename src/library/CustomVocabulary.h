#pragma once
// The user's dictionary: words and phrases to recognise and spell as written, each with an
// optional description. Kept in the settings store as JSON under "customVocabularyEntries"
// with a mirror of the terms under "customVocabularyTerms"; older string lists are migrated
// on first read. Terms are compared by their case- and diacritic-insensitive folding key.
// Every save posts "CustomVocabulary.didChange". Static operations; main executor only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DiagnosticLog.h"
#include "foundation/RandomSource.h"
#include "foundation/UserDefaults.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

namespace tavrin::library {

struct CustomVocabulary {
  CustomVocabulary() = delete;

  struct DictionaryEntry {
    // A random upper-case UUID text for new entries.
    std::string id{};
    // Stored normalised: trimmed, white-space runs made one space.
    std::string term{};
    // Trimmed and never empty when present.
    std::optional<std::string> description{};
    runtime::WallTime updatedAt{};
    bool operator==(const DictionaryEntry&) const = default;
  };

  enum class ValidationErrorCode { emptyTerm, termTooLong, duplicateTerm, descriptionTooLong };
  struct ValidationError {
    ValidationErrorCode code;
    // The limit broken, for the two length cases; 0 otherwise.
    std::int64_t limit = 0;
    bool operator==(const ValidationError&) const = default;
  };

  // Where the operations read, write and announce; production uses the defaults below.
  struct Context {
    foundation::UserDefaults& defaults;
    // Where undecodable entries data is copied before it is replaced.
    std::filesystem::path keptCopiesFolder;
    const runtime::Clock& clock = runtime::SystemClock::shared();
    foundation::RandomSource& random = foundation::SystemRandomSource::shared();
    runtime::NotificationCenter& notifications = runtime::NotificationCenter::defaultCenter();
  };

  static constexpr std::string_view didChange = "CustomVocabulary.didChange";
  static constexpr std::string_view kEntriesKey = "customVocabularyEntries";
  static constexpr std::string_view kTermsKey = "customVocabularyTerms";
  static constexpr std::string_view kLegacyTermsKey = "whisperCustomVocabulary";
  static constexpr std::int64_t kMaxTermLength = 60;
  static constexpr std::int64_t kMaxDescriptionLength = 200;

  static std::string normalizedTerm(std::string_view term);
  static std::vector<std::string> normalizedTerms(const std::vector<std::string>& terms);
  // Normalised; of entries sharing a folding key the latest (the later one on equal dates)
  // survives at the position of the first.
  static std::vector<DictionaryEntry> normalizedEntries(const std::vector<DictionaryEntry>& entries);

  // The stored entries, migrating the terms mirror or the older list when the entries
  // data is missing or undecodable (then written back and logged).
  static std::vector<DictionaryEntry> loadEntries(const Context& context, foundation::DiagnosticLog& log);
  // Normalises, writes both keys and posts the notification; silent when encoding fails.
  static void saveEntries(const std::vector<DictionaryEntry>& entries, const Context& context);

  static std::optional<ValidationError> validateDescription(std::string_view description);
  // The first rule an edited entry breaks against the other stored entries (those with a
  // different id), or none.
  static std::optional<ValidationError> validateDraft(const std::vector<DictionaryEntry>& storedEntries,
                                                      std::string_view entryID, std::string_view term,
                                                      std::string_view description);
  // A valid draft as an entry: id and term as typed, description trimmed, stamped `now`.
  static DictionaryEntry entryFromDraft(std::string entryID, std::string term, std::string_view description,
                                        runtime::WallTime now);
  static std::string validationMessage(const ValidationError& error);
};

}  // namespace tavrin::library
