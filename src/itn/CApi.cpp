// The C-callable face of the normaliser: checks every text at the boundary and hands
// results over in malloc'd buffers the caller frees with itn_free_string.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Utf16Text.h"
#include "itn/CustomRules.h"
#include "itn/Normalizer.h"
#include "itn/itn.h"

namespace {

constexpr char kVersion[] = "0.1.0";

// The text up to its NUL, or nothing when it is NULL or not valid UTF-8.
std::optional<std::string_view> checkedText(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (!tavrin::foundation::isValidUtf8(view)) return std::nullopt;
  return view;
}

char* handOver(const std::string& result) {
  if (result.find('\0') != std::string::npos) return nullptr;
  auto* buffer = static_cast<char*>(std::malloc(result.size() + 1));
  if (buffer == nullptr) std::abort();
  std::memcpy(buffer, result.c_str(), result.size() + 1);
  return buffer;
}

}  // namespace

extern "C" {

char* itn_normalize(const char* text) noexcept {
  const auto checked = checkedText(text);
  return checked ? handOver(tavrin::itn::normalize(*checked)) : nullptr;
}

char* itn_normalize_sentence(const char* text) noexcept {
  const auto checked = checkedText(text);
  return checked ? handOver(tavrin::itn::normalizeSentence(*checked)) : nullptr;
}

char* itn_normalize_sentence_with_max_span(const char* text, uint32_t max_span) noexcept {
  const auto checked = checkedText(text);
  return checked ? handOver(tavrin::itn::normalizeSentence(*checked, max_span)) : nullptr;
}

void itn_free_string(char* text) noexcept { std::free(text); }

void itn_add_custom_rule(const char* spoken, const char* written) noexcept {
  const auto checkedSpoken = checkedText(spoken);
  const auto checkedWritten = checkedText(written);
  if (checkedSpoken && checkedWritten) tavrin::itn::addCustomRule(*checkedSpoken, *checkedWritten);
}

bool itn_remove_custom_rule(const char* spoken) noexcept {
  const auto checked = checkedText(spoken);
  return checked && tavrin::itn::removeCustomRule(*checked);
}

void itn_clear_custom_rules(void) noexcept { tavrin::itn::clearCustomRules(); }

size_t itn_custom_rule_count(void) noexcept { return tavrin::itn::customRuleCount(); }

const char* itn_version(void) noexcept { return kVersion; }

}  // extern "C"
