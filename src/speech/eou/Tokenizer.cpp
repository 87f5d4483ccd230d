#include "speech/eou/Tokenizer.h"

#include <charconv>

#include "foundation/Json.h"
#include "speech/boosting/VocabularyFileError.h"

namespace vocalframe::eou {

namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81";  // U+2581

std::optional<int64_t> decimalId(std::string_view key) {
  if (key.starts_with('+')) {
    key.remove_prefix(1);
    if (key.starts_with('-')) return std::nullopt;
  }
  if (key.empty() || key.starts_with('+')) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TokenizerException::TokenizerException(const std::filesystem::path& file)
    : PackageError(TokenizerError::notAVocabulary,
                   "The vocabulary file is not an object of token ids and pieces: " + file.string()) {}

Tokenizer::Tokenizer(const std::filesystem::path& vocabularyFile) {
  const tavrin::foundation::Json json =
      tavrin::foundation::parseJson(boosting::readVocabularyFile(vocabularyFile));
  if (!json.is_object()) throw TokenizerException(vocabularyFile);
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) throw TokenizerException(vocabularyFile);
    if (const auto id = decimalId(key)) idToToken_[*id] = value.get<std::string>();
  }
}

std::string Tokenizer::decode(std::span<const int> ids) const {
  std::string joined;
  for (const int id : ids) {
    if (const auto piece = idToToken_.find(id); piece != idToToken_.end()) joined += piece->second;
  }
  std::string text;
  text.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size();) {
    if (joined.compare(i, kWordMark.size(), kWordMark) == 0) {
      text += ' ';
      i += kWordMark.size();
    } else {
      text += joined[i++];
    }
  }
  return trimmed(text);
}

}  // namespace vocalframe::eou
