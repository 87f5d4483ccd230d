#include "speech/boosting/CustomVocabulary.h"

#include <algorithm>

#include "foundation/UnicodeText.h"
#include "speech/boosting/CtcTokenizer.h"
#include "speech/boosting/TermText.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::boosting {

namespace json = tavrin::foundation;

namespace {

constexpr float kSimpleFormatWeight = 10.0f;

std::optional<float> toFloat(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

std::optional<double> toDouble(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
         c == U'\u2029';
}

bool isAllowedCharacter(char32_t c) {
  return text::isLetterOrMark(c) || text::isSpaceSeparator(c) || c == U'\t' || c == U'-' || c == U'\'';
}

// Tabs, line breaks and other white space go; the plain space and every other
// character (control and format characters that are not white space too) stay.
std::string withoutBreaksAndTabs(std::string_view input) {
  std::string out;
  for (const std::string_view character : tavrin::foundation::graphemes(input)) {
    const char32_t first = text::scalars(character).front();
    if (character == " " || (!isLineBreak(first) && !tavrin::foundation::isWhitespace(first)))
      out += character;
  }
  return out;
}

// The sanitised aliases that are not empty; absent when none is left.
std::optional<std::vector<std::string>> sanitizedAliases(
    const std::optional<std::vector<std::string>>& aliases) {
  if (!aliases) return std::nullopt;
  std::vector<std::string> kept;
  for (const std::string& alias : *aliases) {
    std::string sanitized = CustomVocabularyContext::validateTerm(alias).sanitized;
    if (!sanitized.empty()) kept.push_back(std::move(sanitized));
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// Lines split at every line break (CR LF counting as one), empty lines dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  const auto flush = [&](std::size_t end) {
    if (end > start) lines.push_back(content.substr(start, end - start));
  };
  while (i < content.size()) {
    const auto c = static_cast<unsigned char>(content[i]);
    std::size_t breakLength = 0;
    if (c == '\n' || c == '\v' || c == '\f') breakLength = 1;
    if (c == '\r') breakLength = (i + 1 < content.size() && content[i + 1] == '\n') ? 2 : 1;
    if (content.compare(i, 2, "\xC2\x85") == 0) breakLength = 2;
    if (content.compare(i, 3, "\xE2\x80\xA8") == 0 || content.compare(i, 3, "\xE2\x80\xA9") == 0)
      breakLength = 3;
    if (breakLength == 0) {
      ++i;
      continue;
    }
    flush(i);
    i += breakLength;
    start = i;
  }
  flush(content.size());
  return lines;
}

std::optional<CustomVocabularyTerm> termFromLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  const std::string_view termPart =
      colon == std::string_view::npos ? line : tavrin::foundation::trimmed(line.substr(0, colon));
  std::string sanitized = CustomVocabularyContext::validateTerm(termPart).sanitized;
  if (sanitized.empty()) return std::nullopt;
  std::optional<std::vector<std::string>> aliases;
  if (colon != std::string_view::npos) {
    std::vector<std::string> pieces;
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view piece = tavrin::foundation::trimmed(rest.substr(0, comma));
      if (!piece.empty()) pieces.emplace_back(piece);
      rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view();
    }
    aliases = sanitizedAliases(pieces);
  }
  return CustomVocabularyTerm(std::move(sanitized), kSimpleFormatWeight, std::move(aliases));
}

}  // namespace

CustomVocabularyTerm::CustomVocabularyTerm(std::string text, std::optional<float> weight,
                                           std::optional<std::vector<std::string>> aliases,
                                           std::optional<std::vector<int>> tokenIds,
                                           std::optional<std::vector<int>> ctcTokenIds)
    : text(std::move(text)),
      weight(weight),
      aliases(std::move(aliases)),
      tokenIds(std::move(tokenIds)),
      ctcTokenIds(std::move(ctcTokenIds)),
      textLowercased(tavrin::foundation::lowercased(this->text)) {}

json::Json tavrinJsonEncode(const CustomVocabularyTerm& term, json::JsonEncoder& encoder) {
  return json::JsonObjectWriter(encoder)
      .field("text", term.text)
      .field("weight", toDouble(term.weight))
      .field("aliases", term.aliases)
      .field("tokenIds", term.tokenIds)
      .field("ctcTokenIds", term.ctcTokenIds)
      .take();
}

CustomVocabularyTerm tavrinJsonDecode(const json::Json& value, json::JsonDecoder& decoder,
                                      std::type_identity<CustomVocabularyTerm>) {
  const json::JsonObjectReader reader(decoder, value);
  return CustomVocabularyTerm(reader.field<std::string>("text"),
                              toFloat(reader.field<std::optional<double>>("weight")),
                              reader.field<std::optional<std::vector<std::string>>>("aliases"),
                              reader.field<std::optional<std::vector<int>>>("tokenIds"),
                              reader.field<std::optional<std::vector<int>>>("ctcTokenIds"));
}

json::Json tavrinJsonEncode(const CustomVocabularyConfig& config, json::JsonEncoder& encoder) {
  return json::JsonObjectWriter(encoder)
      .field("alpha", toDouble(config.alpha))
      .field("terms", config.terms)
      .field("minCtcScore", toDouble(config.minCtcScore))
      .field("minSimilarity", toDouble(config.minSimilarity))
      .field("minCombinedConfidence", toDouble(config.minCombinedConfidence))
      .field("minTermLength", config.minTermLength)
      .take();
}

CustomVocabularyConfig tavrinJsonDecode(const json::Json& value, json::JsonDecoder& decoder,
                                        std::type_identity<CustomVocabularyConfig>) {
  const json::JsonObjectReader reader(decoder, value);
  return CustomVocabularyConfig{
      .alpha = toFloat(reader.field<std::optional<double>>("alpha")),
      .terms = reader.field<std::vector<CustomVocabularyTerm>>("terms"),
      .minCtcScore = toFloat(reader.field<std::optional<double>>("minCtcScore")),
      .minSimilarity = toFloat(reader.field<std::optional<double>>("minSimilarity")),
      .minCombinedConfidence = toFloat(reader.field<std::optional<double>>("minCombinedConfidence")),
      .minTermLength = reader.field<std::optional<std::int64_t>>("minTermLength"),
  };
}

CustomVocabularyContext::CustomVocabularyContext(std::vector<CustomVocabularyTerm> terms, float alpha,
                                                 float minCtcScore, float minSimilarity,
                                                 float minCombinedConfidence, std::int64_t minTermLength)
    : terms_(std::move(terms)),
      alpha_(alpha),
      minCtcScore_(minCtcScore),
      minSimilarity_(minSimilarity),
      minCombinedConfidence_(minCombinedConfidence),
      minTermLength_(minTermLength) {}

TermValidation CustomVocabularyContext::validateTerm(std::string_view input) {
  TermValidation validation;
  const std::u32string original = text::scalars(input);
  if (std::any_of(original.begin(), original.end(), text::isControlOrFormat)) {
    validation.warnings.emplace_back("contains control characters");
    validation.sanitized = withoutBreaksAndTabs(input);
  } else {
    validation.sanitized = std::string(input);
  }
  const std::string& sanitized = validation.sanitized;
  if (tavrin::foundation::diacriticFolded(sanitized) != tavrin::foundation::nfc(sanitized)) {
    validation.warnings.emplace_back("contains diacritics - consider adding ASCII alias");
  }
  const std::u32string characters = text::scalars(sanitized);
  if (std::any_of(characters.begin(), characters.end(), text::isDecimalDigit)) {
    validation.warnings.emplace_back("contains numbers");
  }
  if (!std::all_of(characters.begin(), characters.end(), isAllowedCharacter)) {
    validation.warnings.emplace_back("contains unusual characters");
  }
  return validation;
}

CustomVocabularyContext CustomVocabularyContext::load(const std::filesystem::path& file) {
  const foundation::AppLogger logger("CustomVocabulary");
  const auto config = json::decodeJson<CustomVocabularyConfig>(readVocabularyFile(file));
  std::vector<CustomVocabularyTerm> terms;
  for (const CustomVocabularyTerm& term : config.terms) {
    TermValidation validation = validateTerm(term.text);
    if (!validation.warnings.empty()) {
      logger.warning("Term '" + term.text + "': " + joined(validation.warnings, ", "));
    }
    if (validation.sanitized.empty()) {
      logger.warning("Term '" + term.text + "' is empty after sanitization, skipping");
      continue;
    }
    terms.emplace_back(std::move(validation.sanitized), term.weight, sanitizedAliases(term.aliases),
                       term.tokenIds, term.ctcTokenIds);
  }
  namespace defaults = ContextBiasingConstants;
  return CustomVocabularyContext(
      std::move(terms), config.alpha.value_or(defaults::configDefaultAlpha),
      config.minCtcScore.value_or(defaults::configDefaultMinCtcScore),
      config.minSimilarity.value_or(defaults::configDefaultMinSimilarity),
      config.minCombinedConfidence.value_or(defaults::configDefaultMinCombinedConfidence),
      config.minTermLength.value_or(defaults::configDefaultMinTermLength));
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const std::filesystem::path& file) {
  const std::string content = readVocabularyFile(file);
  std::vector<CustomVocabularyTerm> terms;
  for (const std::string_view rawLine : nonEmptyLines(content)) {
    const std::string_view line = tavrin::foundation::trimmed(rawLine);
    if (line.empty() || line.front() == '#') continue;
    if (auto term = termFromLine(line)) terms.push_back(std::move(*term));
  }
  return CustomVocabularyContext(std::move(terms));
}

std::pair<CustomVocabularyContext, CtcModels> CustomVocabularyContext::loadWithCtcTokens(
    const std::filesystem::path& file, CtcModelVariant variant, const asr::AsrModelSources& sources) {
  CtcModels models = CtcModels::downloadAndLoad(sources, std::nullopt, variant);
  const CustomVocabularyContext plain = loadFromSimpleFormat(file);
  const auto tokenizer = CtcTokenizer::loadFromDirectory(CtcModels::defaultCacheDirectory(variant));
  std::vector<CustomVocabularyTerm> terms;
  for (const CustomVocabularyTerm& term : plain.terms()) {
    std::vector<int> ids = tokenizer->encode(term.text);
    if (ids.empty()) continue;
    terms.emplace_back(term.text, term.weight, term.aliases, std::nullopt, std::move(ids));
  }
  return {CustomVocabularyContext(std::move(terms)), std::move(models)};
}

}  // namespace vocalframe::boosting
