// Which request style a model gets, which endpoints are local, and when a rejected request
// is worth a second try in the other style.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/LLMPostProcessor.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"

namespace tavrin::formatting {
namespace {

bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [&](std::string_view piece) { return contains(text, piece); });
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool LLMPostProcessor::isReasoningModel(std::string_view modelName) {
  const std::string name = foundation::lowercased(modelName);
  if (name == "o1" || name == "o3" || name == "o4") return true;
  for (std::string_view prefix :
       {"o1-", "o3-", "o4-", "gpt-5", "openai/o1", "openai/o3", "openai/o4", "openai/gpt-5"}) {
    if (name.starts_with(prefix)) return true;
  }
  return contains(name, "gpt-oss") ||
         (contains(name, "deepseek") && containsAny(name, {"reasoner", "-r1"})) ||
         (contains(name, "kimi") && contains(name, "turbo")) || containsAny(name, {"thinking", "qwq"});
}

bool LLMPostProcessor::isLocalEndpoint(std::string_view baseURL) {
  const auto url = foundation::UrlComponents::parse(baseURL);
  if (!url || !url->host || url->host->empty()) return false;
  const std::string host = foundation::lowercased(*url->host);
  if (host == "localhost" || host == "127.0.0.1" || host.starts_with("127.")) return true;
  std::vector<std::int64_t> numbers;
  std::string_view rest = host;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    if (auto number = decimalInteger(piece)) numbers.push_back(*number);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  if (numbers.size() != 4) return false;
  return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
         (numbers[0] == 192 && numbers[1] == 168);
}

bool LLMPostProcessor::supportsReasoningEffortNone(std::optional<LLMProvider> provider,
                                                   std::string_view modelName) {
  if (!provider) return false;
  switch (*provider) {
    case LLMProvider::ollama:
    case LLMProvider::managedLocal:
      return true;
    case LLMProvider::google:
      return contains(foundation::lowercased(modelName), "gemini-2.5-flash");
    default:
      return false;
  }
}

bool LLMPostProcessor::hidesReasoningOutput(std::optional<LLMProvider> provider, std::string_view modelName) {
  return provider == LLMProvider::groq && !contains(foundation::lowercased(modelName), "gpt-oss");
}

bool LLMPostProcessor::shouldRetryWithCompatibility(int statusCode,
                                                    const std::optional<std::string>& detail) {
  if ((statusCode != 400 && statusCode != 422) || !detail) return false;
  const std::string text = foundation::lowercased(*detail);
  return containsAny(text, {"temperature", "max_tokens", "max_completion_tokens", "reasoning_effort",
                            "assistant", "prefill"}) &&
         containsAny(text, {"unsupported", "not supported", "invalid", "unknown", "unexpected", "not allowed",
                            "cannot be used", "extra_forbidden", "requires", "is required", "missing",
                            "must be one of", "should be one of", "allowed value", "allowed values"});
}

}  // namespace tavrin::formatting
