// Normalisation, de-duplication and validation of dictionary entries: pure functions.
#include "library/CustomVocabulary.h"

#include <unordered_map>
#include <unordered_set>

#include "foundation/UnicodeText.h"

namespace tavrin::library {
namespace {

std::optional<std::string> trimmedDescription(std::string_view description) {
  const std::string_view text = foundation::trimmed(description);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::string CustomVocabulary::normalizedTerm(std::string_view term) {
  return foundation::collapsedWhitespace(term);
}

std::vector<std::string> CustomVocabulary::normalizedTerms(const std::vector<std::string>& terms) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  for (const std::string& term : terms) {
    std::string normal = normalizedTerm(term);
    if (normal.empty() || !seen.insert(foundation::foldingKey(normal)).second) continue;
    result.push_back(std::move(normal));
  }
  return result;
}

std::vector<CustomVocabulary::DictionaryEntry> CustomVocabulary::normalizedEntries(
    const std::vector<DictionaryEntry>& entries) {
  std::vector<DictionaryEntry> result;
  std::unordered_map<std::string, std::size_t> positions;
  for (const DictionaryEntry& entry : entries) {
    DictionaryEntry normal{entry.id, normalizedTerm(entry.term),
                           entry.description ? trimmedDescription(*entry.description) : std::nullopt,
                           entry.updatedAt};
    if (normal.term.empty()) continue;
    const auto [it, isNew] = positions.try_emplace(foundation::foldingKey(normal.term), result.size());
    if (isNew) {
      result.push_back(std::move(normal));
    } else if (normal.updatedAt >= result[it->second].updatedAt) {
      result[it->second] = std::move(normal);
    }
  }
  return result;
}

std::optional<CustomVocabulary::ValidationError> CustomVocabulary::validateDescription(
    std::string_view description) {
  const std::string_view text = foundation::trimmed(description);
  if (static_cast<std::int64_t>(foundation::graphemeCount(text)) > kMaxDescriptionLength) {
    return ValidationError{ValidationErrorCode::descriptionTooLong, kMaxDescriptionLength};
  }
  return std::nullopt;
}

std::optional<CustomVocabulary::ValidationError> CustomVocabulary::validateDraft(
    const std::vector<DictionaryEntry>& storedEntries, std::string_view entryID, std::string_view term,
    std::string_view description) {
  std::vector<std::string> otherTerms;
  for (const DictionaryEntry& entry : storedEntries) {
    if (entry.id != entryID) otherTerms.push_back(entry.term);
  }
  const std::string normal = normalizedTerm(term);
  if (normal.empty()) return ValidationError{ValidationErrorCode::emptyTerm};
  if (static_cast<std::int64_t>(foundation::graphemeCount(normal)) > kMaxTermLength) {
    return ValidationError{ValidationErrorCode::termTooLong, kMaxTermLength};
  }
  const std::string key = foundation::foldingKey(normal);
  for (const std::string& other : normalizedTerms(otherTerms)) {
    if (foundation::foldingKey(other) == key) return ValidationError{ValidationErrorCode::duplicateTerm};
  }
  return validateDescription(description);
}

CustomVocabulary::DictionaryEntry CustomVocabulary::entryFromDraft(std::string entryID, std::string term,
                                                                   std::string_view description,
                                                                   runtime::WallTime now) {
  return DictionaryEntry{std::move(entryID), std::move(term), trimmedDescription(description), now};
}

std::string CustomVocabulary::validationMessage(const ValidationError& error) {
  switch (error.code) {
    case ValidationErrorCode::emptyTerm:
      return "Enter a word or phrase before adding it.";
    case ValidationErrorCode::termTooLong:
      return "Terms must be " + std::to_string(error.limit) + " characters or fewer.";
    case ValidationErrorCode::duplicateTerm:
      return "That term is already in your shared vocabulary.";
    case ValidationErrorCode::descriptionTooLong:
      return "Descriptions must be " + std::to_string(error.limit) + " characters or fewer.";
  }
  return {};
}

}  // namespace tavrin::library
