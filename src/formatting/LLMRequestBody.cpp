#include <algorithm>

#include "formatting/LLMWire.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting::wire {

using foundation::Json;

int tokenBudget(std::size_t characterCount, bool reasoningStyle) {
  const int budget = std::max(256, static_cast<int>(characterCount / 3));
  return reasoningStyle ? std::max(4 * budget, 1024) : budget;
}

Json openAIRequestBody(const LLMPostProcessor::Config& config, std::string_view systemPrompt,
                       std::string_view userMessage, std::size_t characterCount, bool reasoningStyle) {
  Json messages = Json::array({Json{{"role", "system"}, {"content", systemPrompt}},
                               Json{{"role", "user"}, {"content", userMessage}}});
  Json body{{"model", config.modelName}};
  const int budget = tokenBudget(characterCount, reasoningStyle);
  if (reasoningStyle) {
    body["max_completion_tokens"] = budget;
    body["reasoning_effort"] = "low";
    if (LLMPostProcessor::hidesReasoningOutput(config.provider, config.modelName)) {
      body["reasoning_format"] = "hidden";
    }
  } else {
    body["max_tokens"] = budget;
    body["temperature"] = 0;
    if (LLMPostProcessor::supportsReasoningEffortNone(config.provider, config.modelName)) {
      body["reasoning_effort"] = "none";
    } else {
      // Prefilling an empty assistant turn keeps chatty models from adding a preamble.
      messages.push_back(Json{{"role", "assistant"}, {"content", ""}});
    }
  }
  if (LLMPostProcessor::isLocalEndpoint(config.baseURL) &&
      foundation::lowercased(config.modelName).find("gemma") != std::string::npos) {
    body["chat_template_kwargs"] = Json{{"enable_thinking", false}};
  }
  body["messages"] = std::move(messages);
  return body;
}

Json anthropicRequestBody(const LLMPostProcessor::Config& config, std::string_view systemPrompt,
                          std::string_view userMessage, std::size_t characterCount) {
  return Json{{"model", config.modelName},
              {"system", systemPrompt},
              {"messages", Json::array({Json{{"role", "user"}, {"content", userMessage}},
                                        Json{{"role", "assistant"}, {"content", ""}}})},
              {"temperature", 0},
              {"max_tokens", tokenBudget(characterCount, false)}};
}

}  // namespace tavrin::formatting::wire
