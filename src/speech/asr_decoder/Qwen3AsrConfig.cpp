#include "speech/asr_decoder/Qwen3AsrConfig.h"

#include <algorithm>
#include <map>

#include "foundation/UnicodeText.h"

namespace vocalframe::asr_decoder::Qwen3AsrConfig {

namespace {

struct LanguageEntry {
  Language language;
  std::string_view raw;
  std::string_view name;
  std::vector<int32_t> ids;
};

const std::vector<LanguageEntry>& entries() {
  static const std::vector<LanguageEntry> table = {
      {Language::chinese, "zh", "Chinese", {8449}},
      {Language::english, "en", "English", {6364}},
      {Language::cantonese, "yue", "Cantonese", {56782, 26730}},
      {Language::arabic, "ar", "Arabic", {17900}},
      {Language::german, "de", "German", {6581}},
      {Language::french, "fr", "French", {8620}},
      {Language::spanish, "es", "Spanish", {14610}},
      {Language::portuguese, "pt", "Portuguese", {42322}},
      {Language::indonesian, "id", "Indonesian", {66986}},
      {Language::italian, "it", "Italian", {15333}},
      {Language::korean, "ko", "Korean", {15791}},
      {Language::russian, "ru", "Russian", {10479}},
      {Language::thai, "th", "Thai", {40764}},
      {Language::vietnamese, "vi", "Vietnamese", {48416}},
      {Language::japanese, "ja", "Japanese", {11411}},
      {Language::turkish, "tr", "Turkish", {38703}},
      {Language::hindi, "hi", "Hindi", {43083}},
      {Language::malay, "ms", "Malay", {80985}},
      {Language::dutch, "nl", "Dutch", {19227}},
      {Language::swedish, "sv", "Swedish", {54259}},
      {Language::danish, "da", "Danish", {39093}},
      {Language::finnish, "fi", "Finnish", {56391}},
      {Language::polish, "pl", "Polish", {34827}},
      {Language::czech, "cs", "Czech", {51728}},
      {Language::filipino, "fil", "Filipino", {66847}},
      {Language::persian, "fa", "Persian", {59181}},
      {Language::greek, "el", "Greek", {18173}},
      {Language::hungarian, "hu", "Hungarian", {57751}},
      {Language::macedonian, "mk", "Macedonian", {17067, 103881}},
      {Language::romanian, "ro", "Romanian", {56949}},
  };
  return table;
}

const LanguageEntry& entry(Language language) { return entries()[static_cast<std::size_t>(language)]; }

}  // namespace

bool isStopToken(int32_t id) {
  return std::find(stopTokenIds.begin(), stopTokenIds.end(), id) != stopTokenIds.end();
}

const std::array<Language, 30>& allLanguages() {
  static const std::array<Language, 30> all = [] {
    std::array<Language, 30> languages{};
    for (std::size_t i = 0; i < languages.size(); ++i) languages[i] = entries()[i].language;
    return languages;
  }();
  return all;
}

std::string_view rawValue(Language language) { return entry(language).raw; }

std::string_view englishName(Language language) { return entry(language).name; }

std::optional<Language> languageFromRawValue(std::string_view raw) {
  for (const auto& e : entries()) {
    if (e.raw == raw) return e.language;
  }
  return std::nullopt;
}

std::optional<Language> languageFromString(std::string_view text) {
  const std::string lowered = tavrin::foundation::lowercased(text);
  if (const auto byCode = languageFromRawValue(lowered)) return byCode;
  for (const auto& e : entries()) {
    if (tavrin::foundation::lowercased(e.name) == lowered) return e.language;
  }
  return std::nullopt;
}

const std::vector<int32_t>& languageInstructionIds(Language language) {
  static const std::map<Language, std::vector<int32_t>> instructions = [] {
    std::map<Language, std::vector<int32_t>> table;
    for (const auto& e : entries()) {
      std::vector<int32_t> ids = {3246, 56541, 279, 7461, 311};
      ids.insert(ids.end(), e.ids.begin(), e.ids.end());
      ids.insert(ids.end(), {1467, 13});
      table.emplace(e.language, std::move(ids));
    }
    return table;
  }();
  return instructions.at(language);
}

}  // namespace vocalframe::asr_decoder::Qwen3AsrConfig
