#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "formatting/LLMPostProcessor.h"
#include "formatting/LLMWire.h"
#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting {
namespace {

using P = LLMPostProcessor;

TEST(LLMRequestRulesTest, ReasoningModels) {
  struct Case {
    std::string_view model;
    bool reasoning;
  };
  const Case cases[] = {
      {"o1", true},
      {"O1", true},
      {"o3-mini", true},
      {"o12", false},
      {"o1x", false},
      {"gpt-5-nano", true},
      {"openai/gpt-5", true},
      {"openai/o4-mini", true},
      {"gpt-oss-120b", true},
      {"deepseek-chat", false},
      {"deepseek-reasoner", true},
      {"DeepSeek-R1-Distill", true},
      {"kimi-k2", false},
      {"kimi-k2-turbo", true},
      {"qwen3-thinking", true},
      {"QwQ-32B", true},
      {"gpt-4o-mini", false},
      {"llama-3.3-70b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(P::isReasoningModel(c.model), c.reasoning) << c.model;
}

TEST(LLMRequestRulesTest, LocalEndpoints) {
  struct Case {
    std::string_view url;
    bool local;
  };
  const Case cases[] = {
      {"http://localhost:11434/v1", true},
      {"http://LOCALHOST/v1", true},
      {"http://127.0.0.1:8093/v1", true},
      {"http://127.5.5.5", true},
      {"http://127.example.com", true},
      {"http://10.1.2.3/v1", true},
      {"http://172.31.255.255", true},
      {"http://172.16.0.1", true},
      {"http://172.32.0.1", false},
      {"http://192.168.0.5:1234", true},
      {"http://192.169.0.1", false},
      {"https://api.openai.com/v1", false},
      {"http://10.1.2", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(P::isLocalEndpoint(c.url), c.local) << c.url;
}

TEST(LLMRequestRulesTest, ProviderRules) {
  EXPECT_TRUE(P::supportsReasoningEffortNone(LLMProvider::ollama, "llama3"));
  EXPECT_TRUE(P::supportsReasoningEffortNone(LLMProvider::managedLocal, "x"));
  EXPECT_TRUE(P::supportsReasoningEffortNone(LLMProvider::google, "Gemini-2.5-Flash-Lite"));
  EXPECT_FALSE(P::supportsReasoningEffortNone(LLMProvider::google, "gemini-2.0-flash"));
  EXPECT_FALSE(P::supportsReasoningEffortNone(LLMProvider::openai, "gpt-4o"));
  EXPECT_FALSE(P::supportsReasoningEffortNone(std::nullopt, "llama3"));
  EXPECT_TRUE(P::hidesReasoningOutput(LLMProvider::groq, "qwen-qwq"));
  EXPECT_FALSE(P::hidesReasoningOutput(LLMProvider::groq, "openai/GPT-OSS-20b"));
  EXPECT_FALSE(P::hidesReasoningOutput(LLMProvider::openai, "o3"));
}

TEST(LLMRequestRulesTest, CompatibilityRetryNeedsAParameterAndARejection) {
  struct Case {
    int status;
    std::optional<std::string> detail;
    bool retry;
  };
  const Case cases[] = {
      {400, "Unsupported parameter: 'temperature'", true},
      {422, "max_tokens is not supported with this model. Use max_completion_tokens", true},
      {400, "reasoning_effort must be one of low, medium, high", true},
      {400, "Assistant prefill is NOT ALLOWED", true},
      {400, "temperature is fine", false},
      {400, "invalid api key", false},
      {401, "Unsupported parameter: 'temperature'", false},
      {500, "Unsupported parameter: 'temperature'", false},
      {400, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(P::shouldRetryWithCompatibility(c.status, c.detail), c.retry) << c.detail.value_or("none");
  }
}

TEST(LLMRequestRulesTest, TokenBudget) {
  EXPECT_EQ(wire::tokenBudget(60, false), 256);
  EXPECT_EQ(wire::tokenBudget(60, true), 1024);
  EXPECT_EQ(wire::tokenBudget(1200, false), 400);
  EXPECT_EQ(wire::tokenBudget(1200, true), 1600);
}

TEST(LLMRequestRulesTest, ReplyCleanUp) {
  struct Case {
    std::string_view reply;
    std::string_view cleaned;
  };
  const Case cases[] = {
      {"<think>plan it</think>\nHello there.", "Hello there."},
      {"stray reasoning</thinking>Hello.", "Hello."},
      {"Hello.<reasoning>never closed", "Hello."},
      {"<|channel>thought weighing<channel|>Done.", "Done."},
      {"> Hello.", "Hello."},
      {">> \nHi", "Hi"},
      {"<TRANSCRIPT>hello world</TRANSCRIPT>Hello, world.", "Hello, world."},
      {"<CUSTOM_VOCABULARY>Hello", "Hello"},
      {"Result: <SELECTED_TEXT>\nold\n</SELECTED_TEXT> new", "Result:  new"},
      // Controls and direction overrides never reach the field; tabs and line feeds do.
      {"Pay\x07 \xE2\x80\xAE"
       "01$\r\n\tnow\x1B",
       "Pay 01$\n\tnow"},
  };
  for (const Case& c : cases) EXPECT_EQ(P::cleanResponse(c.reply), c.cleaned) << c.reply;
  for (std::string_view empty : {"<think>only thinking</think>", "  \n", "<TRANSCRIPT>x</TRANSCRIPT>"}) {
    try {
      P::cleanResponse(empty);
      ADD_FAILURE() << empty;
    } catch (const P::Error& error) {
      EXPECT_EQ(error.kind(), P::ErrorKind::decodingError);
    }
  }
}

// The clean-up as a chain of the patterns it replaced, to check the scans against.
std::optional<std::string> cleanedByPatterns(std::string text) {
  using foundation::Regex;
  for (const char* pattern :
       {R"(<(?:think(?:ing)?|reasoning)>([\s\S]*?)</(?:think(?:ing)?|reasoning)>)",
        R"(^([\s\S]*?)</(?:think(?:ing)?|reasoning)>)", R"(<(?:think(?:ing)?|reasoning)>[\s\S]*$)",
        R"(</?(?:think(?:ing)?|reasoning)>)", R"(<\|channel>thought[\s\S]*?<channel\|>)",
        R"(<\|channel>[\s\S]*?<channel\|>)"}) {
    text = Regex{pattern}.replaceAll(text, "");
  }
  text = std::string{foundation::trimmed(text)};
  for (std::string tag : {"SELECTED_TEXT", "APP_CONTEXT", "FIELD_CONTEXT", "WRITING_STYLE",
                          "CUSTOM_VOCABULARY", "TRANSCRIPT"}) {
    text = Regex{"<" + tag + R"(>[\s\S]*?</)" + tag + ">"}.replaceAll(text, "");
    text = Regex{"<" + tag + ">"}.replaceAll(text, "");
    text = Regex{"</" + tag + ">"}.replaceAll(text, "");
  }
  while (text.starts_with('>')) {
    text.erase(0, 1);
    if (text.starts_with(' ')) text.erase(0, 1);
    if (text.starts_with('\n')) text.erase(0, 1);
  }
  text = std::string{foundation::trimmed(text)};
  if (text.empty()) return std::nullopt;
  return text;
}

TEST(LLMRequestRulesTest, ReplyCleanUpMatchesThePatternsOnMixedTags) {
  const std::string_view pieces[] = {"<think>",
                                     "</think>",
                                     "<thinking>",
                                     "</thinking>",
                                     "<reasoning>",
                                     "</reasoning>",
                                     "<|channel>",
                                     "thought",
                                     "<channel|>",
                                     "<TRANSCRIPT>",
                                     "</TRANSCRIPT>",
                                     "<APP_CONTEXT>",
                                     "</APP_CONTEXT>",
                                     "<think",
                                     "< /think>",
                                     "a",
                                     " ",
                                     "\n",
                                     ">",
                                     "é"};
  std::mt19937 random(21);
  for (int round = 0; round < 3000; ++round) {
    std::string reply;
    const int count = static_cast<int>(random() % 9);
    for (int i = 0; i < count; ++i) reply += pieces[random() % std::size(pieces)];
    std::optional<std::string> cleaned;
    try {
      cleaned = P::cleanResponse(reply);
    } catch (const P::Error& error) {
      EXPECT_EQ(error.kind(), P::ErrorKind::decodingError);
    }
    EXPECT_EQ(cleaned, cleanedByPatterns(reply)) << reply;
  }
}

TEST(LLMRequestRulesTest, ReplyCleanUpOfAHostileReplyIsLinear) {
  // Backtracking patterns take minutes on this; the scans take milliseconds. The bound is
  // generous so that only the quadratic behaviour can fail it.
  std::string reply;
  while (reply.size() < 1'000'000) reply += "<think>";
  reply = "Hello." + reply;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(P::cleanResponse(reply), "Hello.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(LLMRequestRulesTest, ProviderErrorMessage) {
  struct Case {
    std::string_view body;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {R"({"error":{"message":"Rate limited","type":"x"}})", "Rate limited"},
      {R"({"message":"Model is loading"})", "Model is loading"},
      {R"({"error":{"code":1},"message":"top"})", "top"},
      {R"({"error":"flat text"})", std::nullopt},
      {R"(["message"])", std::nullopt},
      {"<html>Bad gateway</html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(P::errorMessage(c.body), c.message) << c.body;
}

TEST(LLMRequestRulesTest, ReplyText) {
  using foundation::parseJson;
  EXPECT_EQ(wire::openAIReplyText(parseJson(R"({"choices":[{"message":{"content":"  Hi.  "}}]})")), "Hi.");
  EXPECT_EQ(
      wire::openAIReplyText(parseJson(
          R"({"choices":[{"message":{"content":[{"type":"TEXT","text":" a "},{"type":"image","text":"x"},)"
          R"({"type":"output_text","content":"b"},{"type":"text","text":"  "}]}}]})")),
      "a\nb");
  for (std::string_view bad : {R"({"choices":[]})", R"({"choices":[{"message":"x"}]})",
                               R"({"choices":[{"message":{"content":"   "}}]})", R"({"other":1})"}) {
    EXPECT_EQ(wire::openAIReplyText(parseJson(bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(
      wire::anthropicReplyText(parseJson(
          R"({"content":[{"type":"thinking","text":"x"},{"type":"text","text":" One "},{"type":"text","text":"Two"}]})")),
      "One\nTwo");
  EXPECT_EQ(wire::anthropicReplyText(parseJson(R"({"content":"text"})")), std::nullopt);
  EXPECT_EQ(wire::anthropicReplyText(parseJson(R"({"content":[{"type":"Text","text":"x"}]})")), std::nullopt);
}

}  // namespace
}  // namespace tavrin::formatting
