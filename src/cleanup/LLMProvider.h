#pragma once
// The language-model providers a transcript can be formatted by. Clean-up only asks
// whether the managed local formatter produced a text. Plain value; any thread.

#include <optional>
#include <string_view>

#include "foundation/JsonEnum.h"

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

// Each raw value is the case name.
TAVRIN_JSON_ENUM(LLMProvider, groq, openai, anthropic, openrouter, google, xai, deepseek, cerebras, sambanova,
                 fireworks, baseten, togetherai, managedLocal, ollama, lmstudio, custom)

inline std::string_view rawValue(LLMProvider provider) { return foundation::wireValue(provider); }

}  // namespace tavrin::cleanup
