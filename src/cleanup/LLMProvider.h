#pragma once
// The language-model providers a transcript can be formatted by. Clean-up only asks
// whether the managed local formatter produced a text. Plain value; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace tavrin::cleanup {

enum class LLMProvider {
  groq,
  openai,
  anthropic,
  openrouter,
  google,
  xai,
  deepseek,
  cerebras,
  sambanova,
  fireworks,
  baseten,
  togetherai,
  managedLocal,
  ollama,
  lmstudio,
  custom
};

inline constexpr std::array<LLMProvider, 16> kAllLLMProviders{
    LLMProvider::groq,         LLMProvider::openai,    LLMProvider::anthropic, LLMProvider::openrouter,
    LLMProvider::google,       LLMProvider::xai,       LLMProvider::deepseek,  LLMProvider::cerebras,
    LLMProvider::sambanova,    LLMProvider::fireworks, LLMProvider::baseten,   LLMProvider::togetherai,
    LLMProvider::managedLocal, LLMProvider::ollama,    LLMProvider::lmstudio,  LLMProvider::custom};

// Each raw value is the case name.
std::string_view rawValue(LLMProvider provider);
std::optional<LLMProvider> llmProviderFromRawValue(std::string_view raw);

}  // namespace tavrin::cleanup
