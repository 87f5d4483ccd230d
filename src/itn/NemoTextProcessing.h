#pragma once
// The application's way into the normaliser library: its C interface wrapped over
// std::string. Stateless and static; any thread.

#include <cstdint>
#include <string>

namespace tavrin::itn {

class NemoTextProcessing {
 public:
  NemoTextProcessing() = delete;

  // Each returns its input unchanged when the library declines the text (invalid UTF-8).
  static std::string normalize(const std::string& text);
  static std::string normalizeSentence(const std::string& text);
  static std::string normalizeSentenceWithMaxSpan(const std::string& text, std::uint32_t maxSpan);

  static void addCustomRule(const std::string& spoken, const std::string& written);
  static bool removeCustomRule(const std::string& spoken);
  static void clearCustomRules();
  static std::int64_t customRuleCount();

  // The library's version, or "unknown".
  static std::string version();
};

}  // namespace tavrin::itn
