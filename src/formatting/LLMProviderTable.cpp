#include "formatting/LLMProviderTable.h"

namespace tavrin::formatting {
namespace {

struct ProviderFacts {
  std::string_view displayName;
  std::string_view baseURL;  // empty for managedLocal, whose URL comes from its runtime record
  std::string_view model;
};

ProviderFacts facts(LLMProvider provider) {
  switch (provider) {
    case LLMProvider::groq:
      return {"Groq", "https://api.groq.com/openai/v1", "llama-3.3-70b-versatile"};
    case LLMProvider::openai:
      return {"OpenAI", "https://api.openai.com/v1", "gpt-4o-mini"};
    case LLMProvider::anthropic:
      return {"Anthropic", "https://api.anthropic.com/v1", "claude-haiku-4-5-20251001"};
    case LLMProvider::openrouter:
      return {"OpenRouter", "https://openrouter.ai/api/v1", "openai/gpt-4o-mini"};
    case LLMProvider::google:
      return {"Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-flash"};
    case LLMProvider::xai:
      return {"xAI", "https://api.x.ai/v1", "grok-3-fast"};
    case LLMProvider::deepseek:
      return {"DeepSeek", "https://api.deepseek.com/v1", "deepseek-chat"};
    case LLMProvider::cerebras:
      return {"Cerebras", "https://api.cerebras.ai/v1", "llama-3.3-70b"};
    case LLMProvider::sambanova:
      return {"SambaNova", "https://api.sambanova.ai/v1", "Meta-Llama-3.3-70B-Instruct"};
    case LLMProvider::fireworks:
      return {"Fireworks AI", "https://api.fireworks.ai/inference/v1",
              "accounts/fireworks/models/llama-v3p3-70b-instruct"};
    case LLMProvider::baseten:
      return {"Baseten", "https://inference.baseten.co/v1", ""};
    case LLMProvider::togetherai:
      return {"Together AI", "https://api.together.xyz/v1", "meta-llama/Llama-3.3-70B-Instruct-Turbo"};
    case LLMProvider::managedLocal:
      return {"Tavrin Local", "", kDefaultManagedLocalProfileID};
    case LLMProvider::ollama:
      return {"Ollama", "http://localhost:11434/v1", "llama3"};
    case LLMProvider::lmstudio:
      return {"LM Studio", "http://localhost:1234/v1", ""};
    case LLMProvider::custom:
      return {"Custom", "", ""};
  }
  return {};
}

}  // namespace

std::optional<LLMProvider> providerFromRawValue(std::string_view raw) {
  return foundation::fromWireValue<LLMProvider>(raw);
}

std::string_view displayName(LLMProvider provider) { return facts(provider).displayName; }

std::string defaultBaseURL(LLMProvider provider) {
  if (provider == LLMProvider::managedLocal) return ManagedLocalRuntimeConfig::defaultBaseURLString();
  return std::string{facts(provider).baseURL};
}

std::string_view defaultModel(LLMProvider provider) { return facts(provider).model; }

bool isLocal(LLMProvider provider) {
  return provider == LLMProvider::managedLocal || provider == LLMProvider::ollama ||
         provider == LLMProvider::lmstudio;
}

LLMRuntimeKind runtimeKind(LLMProvider provider) {
  switch (provider) {
    case LLMProvider::anthropic:
      return LLMRuntimeKind::anthropic;
    case LLMProvider::managedLocal:
      return LLMRuntimeKind::managedLlamaCpp;
    case LLMProvider::ollama:
      return LLMRuntimeKind::ollama;
    default:
      return LLMRuntimeKind::openAICompatible;
  }
}

APIFormat apiFormat(LLMProvider provider) {
  return provider == LLMProvider::anthropic ? APIFormat::anthropic : APIFormat::openAICompatible;
}

std::string_view authHeaderPrefix(LLMProvider provider) {
  return provider == LLMProvider::baseten ? "Api-Key" : "Bearer";
}

}  // namespace tavrin::formatting
