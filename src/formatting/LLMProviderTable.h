#pragma once
// Everything fixed per language-model provider: display name, the base URL and model a new
// configuration starts with, whether it runs on this machine, the runtime kind its
// configuration records, the request format and the authorization scheme of its requests.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "cleanup/LLMProvider.h"
#include "formatting/ManagedLocalRuntimeConfig.h"
#include "foundation/JsonEnum.h"

namespace tavrin::formatting {

using cleanup::LLMProvider;

// The two wire formats: chat completions, or the Anthropic messages interface.
enum class APIFormat { openAICompatible, anthropic };

TAVRIN_JSON_ENUM(APIFormat, openAICompatible, anthropic)

// Every provider, in table order.
inline constexpr auto kAllProviders = foundation::allCases<LLMProvider>();

// The provider whose raw value is exactly `raw` (case-sensitive), or none.
std::optional<LLMProvider> providerFromRawValue(std::string_view raw);

std::string_view displayName(LLMProvider provider);
// Without a trailing "/"; empty for the custom endpoint.
std::string defaultBaseURL(LLMProvider provider);
// Empty where the user must pick a model (Baseten, LM Studio, custom).
std::string_view defaultModel(LLMProvider provider);
bool isLocal(LLMProvider provider);
LLMRuntimeKind runtimeKind(LLMProvider provider);
APIFormat apiFormat(LLMProvider provider);
// The scheme word before the key in the Authorization header.
std::string_view authHeaderPrefix(LLMProvider provider);

}  // namespace tavrin::formatting
