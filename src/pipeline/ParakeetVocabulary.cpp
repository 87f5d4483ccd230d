#include "pipeline/ParakeetVocabulary.h"

#include "cleanup/TextSupport.h"
#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"
#include "library/CustomVocabulary.h"
#include "speech/foundation/StringUtils.h"

namespace tavrin::pipeline::vocabulary {

namespace {
constexpr std::size_t kHighRiskMaxCharacters = 5;
}  // namespace

std::vector<std::string> limitedTerms(const std::vector<std::string>& terms) {
  auto normalized = library::CustomVocabulary::normalizedTerms(terms);
  if (normalized.size() > kMaxTerms) normalized.resize(kMaxTerms);
  return normalized;
}

std::string signature(const std::vector<std::string>& limited) {
  return cleanup::text::joined(limited, "\x1f");
}

std::vector<std::string> highRiskTerms(const std::vector<std::string>& limited) {
  std::vector<std::string> risky;
  for (const auto& term : limited) {
    const auto clean = foundation::collapsedWhitespace(term);
    if (clean.find(' ') == std::string::npos && foundation::graphemeCount(clean) <= kHighRiskMaxCharacters)
      risky.push_back(term);
  }
  return risky;
}

std::vector<std::string> aliases(std::string_view term) {
  static const foundation::Regex kCaseBoundary("([a-z0-9])([A-Z])");
  static const foundation::Regex kSeparators(R"([_\-\./]+)");
  const auto clean = foundation::collapsedWhitespace(term);
  if (clean.empty()) return {};
  const std::string candidates[] = {
      foundation::lowercased(foundation::collapsedWhitespace(
          kSeparators.replaceAll(kCaseBoundary.replaceAll(clean, "$1 $2"), " "))),
      foundation::lowercased(clean)};
  std::vector<std::string> result;
  std::set<std::string> taken;
  for (const auto& candidate : candidates) {
    if (candidate.empty() || candidate == clean) continue;
    if (!taken.insert(foundation::foldingKey(candidate)).second) continue;
    result.push_back(candidate);
  }
  return result;
}

float normalizedEditSimilarity(std::string_view a, std::string_view b) {
  const auto first = foundation::lowercased(a);
  const auto second = foundation::lowercased(b);
  const auto firstCharacters = foundation::graphemes(first);
  const auto secondCharacters = foundation::graphemes(second);
  const auto longer = std::max(firstCharacters.size(), secondCharacters.size());
  if (longer == 0) return 1.0f;
  const int distance =
      vocalframe::foundation::StringUtils::levenshteinDistance(firstCharacters, secondCharacters);
  return 1.0f - static_cast<float>(distance) / static_cast<float>(longer);
}

std::string revertFalsePositiveReplacements(const std::string& boosted, const std::string& base,
                                            const std::set<std::string>& highRiskLowercased,
                                            float threshold) {
  auto boostedWords = cleanup::text::splitDroppingEmpty(boosted, " ");
  const auto baseWords = cleanup::text::splitDroppingEmpty(base, " ");
  if (boostedWords.size() != baseWords.size() || boostedWords.empty()) return boosted;
  bool replaced = false;
  for (std::size_t i = 0; i < boostedWords.size(); ++i) {
    const auto lowered = foundation::lowercased(boostedWords[i]);
    if (lowered == foundation::lowercased(baseWords[i])) continue;
    if (!highRiskLowercased.empty() && highRiskLowercased.contains(lowered) &&
        normalizedEditSimilarity(baseWords[i], boostedWords[i]) < threshold) {
      boostedWords[i] = baseWords[i];
      replaced = true;
    }
  }
  if (!replaced) return boosted;
  return cleanup::text::joined(std::vector<std::string>(boostedWords.begin(), boostedWords.end()), " ");
}

std::string termListText(const std::vector<std::string>& terms) {
  std::string text = "[";
  for (std::size_t i = 0; i < terms.size(); ++i) text += (i == 0 ? "\"" : ", \"") + terms[i] + "\"";
  return text + "]";
}

}  // namespace tavrin::pipeline::vocabulary
