#include "itn/NemoTextProcessing.h"

#include "itn/itn.h"

namespace tavrin::itn {
namespace {

// Text with an embedded NUL reaches the library only up to that character, as any C string.
template <typename Call>
std::string callNormaliser(const std::string& text, Call call) {
  char* result = call(text.c_str());
  if (result == nullptr) return text;
  std::string written(result);
  itn_free_string(result);
  return written;
}

}  // namespace

std::string NemoTextProcessing::normalize(const std::string& text) {
  return callNormaliser(text, itn_normalize);
}

std::string NemoTextProcessing::normalizeSentence(const std::string& text) {
  return callNormaliser(text, itn_normalize_sentence);
}

std::string NemoTextProcessing::normalizeSentenceWithMaxSpan(const std::string& text, std::uint32_t maxSpan) {
  return callNormaliser(
      text, [maxSpan](const char* input) { return itn_normalize_sentence_with_max_span(input, maxSpan); });
}

void NemoTextProcessing::addCustomRule(const std::string& spoken, const std::string& written) {
  itn_add_custom_rule(spoken.c_str(), written.c_str());
}

bool NemoTextProcessing::removeCustomRule(const std::string& spoken) {
  return itn_remove_custom_rule(spoken.c_str());
}

void NemoTextProcessing::clearCustomRules() { itn_clear_custom_rules(); }

std::int64_t NemoTextProcessing::customRuleCount() {
  return static_cast<std::uint32_t>(itn_custom_rule_count());
}

std::string NemoTextProcessing::version() {
  const char* version = itn_version();
  return version != nullptr ? version : "unknown";
}

}  // namespace tavrin::itn
