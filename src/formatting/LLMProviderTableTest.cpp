#include <gtest/gtest.h>

#include "formatting/LLMProviderTable.h"

namespace tavrin::formatting {
namespace {

struct Row {
  LLMProvider provider;
  std::string_view raw, name, url, model;
  bool local;
  LLMRuntimeKind kind;
  APIFormat format;
  std::string_view prefix;
};

constexpr LLMRuntimeKind kCompatible = LLMRuntimeKind::openAICompatible;
constexpr APIFormat kChat = APIFormat::openAICompatible;

const Row kRows[] = {
    {LLMProvider::groq, "groq", "Groq", "https://api.groq.com/openai/v1", "llama-3.3-70b-versatile", false,
     kCompatible, kChat, "Bearer"},
    {LLMProvider::openai, "openai", "OpenAI", "https://api.openai.com/v1", "gpt-4o-mini", false, kCompatible,
     kChat, "Bearer"},
    {LLMProvider::anthropic, "anthropic", "Anthropic", "https://api.anthropic.com/v1",
     "claude-haiku-4-5-20251001", false, LLMRuntimeKind::anthropic, APIFormat::anthropic, "Bearer"},
    {LLMProvider::openrouter, "openrouter", "OpenRouter", "https://openrouter.ai/api/v1",
     "openai/gpt-4o-mini", false, kCompatible, kChat, "Bearer"},
    {LLMProvider::google, "google", "Google Gemini",
     "https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-flash", false, kCompatible, kChat,
     "Bearer"},
    {LLMProvider::xai, "xai", "xAI", "https://api.x.ai/v1", "grok-3-fast", false, kCompatible, kChat,
     "Bearer"},
    {LLMProvider::deepseek, "deepseek", "DeepSeek", "https://api.deepseek.com/v1", "deepseek-chat", false,
     kCompatible, kChat, "Bearer"},
    {LLMProvider::cerebras, "cerebras", "Cerebras", "https://api.cerebras.ai/v1", "llama-3.3-70b", false,
     kCompatible, kChat, "Bearer"},
    {LLMProvider::sambanova, "sambanova", "SambaNova", "https://api.sambanova.ai/v1",
     "Meta-Llama-3.3-70B-Instruct", false, kCompatible, kChat, "Bearer"},
    {LLMProvider::fireworks, "fireworks", "Fireworks AI", "https://api.fireworks.ai/inference/v1",
     "accounts/fireworks/models/llama-v3p3-70b-instruct", false, kCompatible, kChat, "Bearer"},
    {LLMProvider::baseten, "baseten", "Baseten", "https://inference.baseten.co/v1", "", false, kCompatible,
     kChat, "Api-Key"},
    {LLMProvider::togetherai, "togetherai", "Together AI", "https://api.together.xyz/v1",
     "meta-llama/Llama-3.3-70B-Instruct-Turbo", false, kCompatible, kChat, "Bearer"},
    {LLMProvider::managedLocal, "managedLocal", "Tavrin Local", "http://127.0.0.1:8093/v1",
     "v13_1-qwen3-4b-q4", true, LLMRuntimeKind::managedLlamaCpp, kChat, "Bearer"},
    {LLMProvider::ollama, "ollama", "Ollama", "http://localhost:11434/v1", "llama3", true,
     LLMRuntimeKind::ollama, kChat, "Bearer"},
    {LLMProvider::lmstudio, "lmstudio", "LM Studio", "http://localhost:1234/v1", "", true, kCompatible, kChat,
     "Bearer"},
    {LLMProvider::custom, "custom", "Custom", "", "", false, kCompatible, kChat, "Bearer"},
};

TEST(LLMProviderTableTest, EveryProviderInTableOrderWithItsFacts) {
  ASSERT_EQ(std::size(kRows), kAllProviders.size());
  for (std::size_t i = 0; i < kAllProviders.size(); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(kAllProviders[i], row.provider);
    EXPECT_EQ(cleanup::rawValue(row.provider), row.raw);
    EXPECT_EQ(providerFromRawValue(row.raw), row.provider);
    EXPECT_EQ(displayName(row.provider), row.name);
    EXPECT_EQ(defaultBaseURL(row.provider), row.url);
    EXPECT_FALSE(defaultBaseURL(row.provider).ends_with('/'));
    EXPECT_EQ(defaultModel(row.provider), row.model);
    EXPECT_EQ(isLocal(row.provider), row.local);
    EXPECT_EQ(runtimeKind(row.provider), row.kind);
    EXPECT_EQ(apiFormat(row.provider), row.format);
    EXPECT_EQ(authHeaderPrefix(row.provider), row.prefix);
  }
}

TEST(LLMProviderTableTest, RawValuesMatchOnlyExactly) {
  for (std::string_view raw : {"ManagedLocal", "managedlocal", "LMStudio", "lm-studio", "lm studio", "Groq",
                               " groq", "together-ai", ""}) {
    EXPECT_EQ(providerFromRawValue(raw), std::nullopt) << raw;
  }
}

TEST(LLMProviderTableTest, FormatsCodeAsTheirRawValues) {
  EXPECT_EQ(foundation::encodeJson(APIFormat::anthropic), "\"anthropic\"");
  EXPECT_EQ(foundation::decodeJson<APIFormat>("\"openAICompatible\""), APIFormat::openAICompatible);
  EXPECT_THROW(foundation::decodeJson<APIFormat>("\"OpenAI\""), foundation::JsonDecodingError);
  EXPECT_EQ(foundation::decodeJson<LLMProvider>("\"lmstudio\""), LLMProvider::lmstudio);
  EXPECT_THROW(foundation::decodeJson<LLMProvider>("\"LMStudio\""), foundation::JsonDecodingError);
}

}  // namespace
}  // namespace tavrin::formatting
