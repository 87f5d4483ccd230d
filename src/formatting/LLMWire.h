#pragma once
// The bodies of chat-completions and messages requests and the text of their replies.
// Internal to the post-processor. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formatting/LLMPostProcessor.h"
#include "foundation/Json.h"

namespace tavrin::formatting::wire {

// A third of the transcript's characters, at least 256; in reasoning style four times
// that, at least 1024.
int tokenBudget(std::size_t characterCount, bool reasoningStyle);

foundation::Json openAIRequestBody(const LLMPostProcessor::Config& config, std::string_view systemPrompt,
                                   std::string_view userMessage, std::size_t characterCount,
                                   bool reasoningStyle);
foundation::Json anthropicRequestBody(const LLMPostProcessor::Config& config, std::string_view systemPrompt,
                                      std::string_view userMessage, std::size_t characterCount);

// The reply's text, or none when it lacks the expected structure or says nothing.
std::optional<std::string> openAIReplyText(const foundation::Json& reply);
std::optional<std::string> anthropicReplyText(const foundation::Json& reply);

}  // namespace tavrin::formatting::wire
