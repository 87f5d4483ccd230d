#include "cleanup/LLMProvider.h"

namespace tavrin::cleanup {

namespace {

constexpr std::array<std::string_view, 16> kRawValues{
    "groq",      "openai",    "anthropic", "openrouter", "google",       "xai",    "deepseek", "cerebras",
    "sambanova", "fireworks", "baseten",   "togetherai", "managedLocal", "ollama", "lmstudio", "custom"};

}  // namespace

std::string_view rawValue(LLMProvider provider) { return kRawValues[static_cast<size_t>(provider)]; }

std::optional<LLMProvider> llmProviderFromRawValue(std::string_view raw) {
  for (LLMProvider provider : kAllLLMProviders) {
    if (rawValue(provider) == raw) return provider;
  }
  return std::nullopt;
}

}  // namespace tavrin::cleanup
