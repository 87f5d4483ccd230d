#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "formatting/TextNormalizer.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/HttpError.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::formatting::TextNormalizer {
namespace {

using namespace std::chrono_literals;
using cleanup::StyledText;
using Error = LLMPostProcessor::Error;
using runtime::Duration;

// A post-processor that answers from a script on the executor's (virtual) clock.
class ScriptedPostProcessor final : public LLMPostProcessing {
 public:
  using Outcome = std::variant<std::string, Error, foundation::HttpError>;
  struct Step {
    Outcome outcome;
    Duration delay{0};
  };
  struct Call {
    Duration at;
    std::string text;
    std::string selection;
    LLMPostProcessorConfig config;
  };

  explicit ScriptedPostProcessor(runtime::VirtualExecutor& clock) : executor_(clock) {}

  runtime::Task<std::string> process(std::string transcript, LLMPostProcessorConfig config) const override {
    return answer(std::move(transcript), {}, std::move(config));
  }
  runtime::Task<std::string> processWithContext(std::string text, std::string selectedText,
                                                LLMPostProcessorConfig config,
                                                std::optional<cleanup::DictationContext>) const override {
    return answer(std::move(text), std::move(selectedText), std::move(config));
  }

  mutable std::deque<Step> script;
  mutable std::vector<Call> calls;

 private:
  runtime::Task<std::string> answer(std::string text, std::string selection,
                                    LLMPostProcessorConfig config) const {
    calls.push_back({executor_.clock().monotonicNow().time_since_epoch(), text, selection, config});
    const Step step = script.empty() ? Step{std::string{"unscripted"}} : script.front();
    if (!script.empty()) script.pop_front();
    co_await runtime::sleep(step.delay);
    if (const auto* error = std::get_if<Error>(&step.outcome)) throw *error;
    if (const auto* error = std::get_if<foundation::HttpError>(&step.outcome)) throw *error;
    co_return std::get<std::string>(step.outcome);
  }
  runtime::VirtualExecutor& executor_;
};

const std::string kLongText =
    "please send the revised budget to the finance team before friday so they can review the totals";

LLMPostProcessorConfig configFor(std::optional<LLMProvider> provider, double timeout = 10) {
  return {"http://127.0.0.1:9/v1", "", "model", timeout, APIFormat::openAICompatible, "Bearer", provider};
}

class TextNormalizerTest : public ::testing::Test {
 protected:
  Result run(Request request, Duration horizon = 60s) {
    std::optional<Result> result;
    auto handle = runtime::spawn(executor, [&]() -> runtime::Task<> {
      auto normalizing = normalize(request);
      result = co_await normalizing;
    });
    executor.runUntilIdle();
    executor.advance(horizon);
    EXPECT_TRUE(result.has_value());
    return result.value_or(Result{});
  }
  Request dictation(std::string text, std::optional<LLMProvider> provider = LLMProvider::groq) {
    Request request;
    request.text = std::move(text);
    request.llmPostProcessor = &model;
    request.config = configFor(provider);
    request.confidence = 0.5f;  // below both fast-path gates
    request.deterministicFastPathV2Enabled = true;
    return request;
  }
  std::vector<Duration> callTimes() {
    std::vector<Duration> times;
    for (const auto& call : model.calls) times.push_back(call.at - model.calls.front().at);
    return times;
  }
  static int countEvents(std::string_view eventCode) {
    int count = 0;
    for (const auto& entry : foundation::DiagnosticLog::shared()->recentEntries(200))
      count += entry.eventCode == eventCode;
    return count;
  }

  runtime::VirtualExecutor executor;
  ScriptedPostProcessor model{executor};
};

TEST_F(TextNormalizerTest, OutcomesOfOneAttempt) {
  struct Case {
    std::string name;
    ScriptedPostProcessor::Step step;
    NormalizationPath path;
    std::optional<std::string> reason;
    std::optional<int> status;
    std::optional<std::string> detail;
    double latencyMs;
  };
  const Case cases[] = {
      {"accepted",
       {std::string{"Please send it."}, 700ms},
       NormalizationPath::llm,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       700},
      {"timeout",
       {std::string{"late"}, 30s},
       NormalizationPath::llmFallback,
       "timeout",
       std::nullopt,
       std::nullopt,
       10'000},
      {"http",
       {Error::badResponse(500, "Internal trouble")},
       NormalizationPath::llmFallback,
       "http_error",
       500,
       "Internal trouble",
       0},
      {"too long",
       {Error::outputTooLong(180, 181, "x")},
       NormalizationPath::llmFallback,
       "output_too_long",
       std::nullopt,
       "output_too_long: 181 chars exceeds 180 limit",
       0},
      {"empty",
       {std::string{" \n "}},
       NormalizationPath::llmFallback,
       "empty_response",
       std::nullopt,
       std::nullopt,
       0},
      {"decoding",
       {Error::decodingError()},
       NormalizationPath::llmFallback,
       "error",
       std::nullopt,
       std::nullopt,
       0},
      {"transport",
       {foundation::HttpError::timedOut()},
       NormalizationPath::llmFallback,
       "error",
       std::nullopt,
       std::nullopt,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.script = {c.step};
    const Result result = run(dictation(kLongText));
    EXPECT_EQ(result.normalizationPath, c.path);
    EXPECT_EQ(result.llmUsed, c.path == NormalizationPath::llm);
    EXPECT_EQ(result.fallbackReason, c.reason);
    EXPECT_EQ(result.httpStatusCode, c.status);
    EXPECT_EQ(result.llmErrorDetail, c.detail);
    EXPECT_DOUBLE_EQ(result.llmLatencyMs, c.latencyMs);
    EXPECT_FALSE(result.fastPathEligible);
    EXPECT_EQ(result.fastPathReason, "deterministic_v2_lowConfidence");
    EXPECT_EQ(result.llmInputText, kLongText);
    EXPECT_EQ(result.llmUserMessage, "[TRANSCRIPT]" + kLongText + "[/TRANSCRIPT]");
    ASSERT_TRUE(result.llmFormattingContext);
    EXPECT_EQ(result.text, c.path == NormalizationPath::llm ? "Please send it." : kLongText);
  }
}

TEST_F(TextNormalizerTest, LoadingManagedLocalServerIsRetriedAfterGrowingWaits) {
  const Error loading = Error::badResponse(503, "{\"error\":\"Loading MODEL, please wait\"}");
  model.script = {{loading}, {loading}, {std::string{"Ready now."}}};
  Result result = run(dictation(kLongText, LLMProvider::managedLocal));
  EXPECT_EQ(result.normalizationPath, NormalizationPath::llm);
  EXPECT_EQ(callTimes(), (std::vector<Duration>{0ms, 400ms, 1200ms}));
  EXPECT_DOUBLE_EQ(result.llmLatencyMs, 1200);

  model.calls.clear();
  model.script = {{loading}, {loading}, {loading}, {loading}, {std::string{"never asked"}}};
  result = run(dictation(kLongText, LLMProvider::managedLocal));
  EXPECT_EQ(result.fallbackReason, "http_error");
  EXPECT_EQ(result.httpStatusCode, 503);
  EXPECT_EQ(callTimes(), (std::vector<Duration>{0ms, 400ms, 1200ms, 2400ms}));
}

TEST_F(TextNormalizerTest, OnlyALoadingManagedLocalServerIsRetried) {
  struct Case {
    std::optional<LLMProvider> provider;
    std::optional<std::string> detail;
  };
  const Case cases[] = {{LLMProvider::groq, "loading model"},
                        {std::nullopt, "loading model"},
                        {LLMProvider::managedLocal, std::nullopt},
                        {LLMProvider::managedLocal, "model unavailable"}};
  for (const Case& c : cases) {
    model.calls.clear();
    model.script = {{Error::badResponse(503, c.detail)}, {std::string{"second"}}};
    const Result result = run(dictation(kLongText, c.provider));
    EXPECT_EQ(model.calls.size(), 1u) << c.detail.value_or("none");
    EXPECT_EQ(result.fallbackReason, "http_error");
  }
}

TEST_F(TextNormalizerTest, TimeoutCutsTheRetryWaitShort) {
  const Error loading = Error::badResponse(503, "loading model");
  model.script = {{loading}, {loading}, {loading}, {loading}};
  Request request = dictation(kLongText, LLMProvider::managedLocal);
  request.config->timeoutSeconds = 1.0;
  const Result result = run(request);
  EXPECT_EQ(result.fallbackReason, "timeout");
  EXPECT_DOUBLE_EQ(result.llmLatencyMs, 1000);
  EXPECT_EQ(callTimes(), (std::vector<Duration>{0ms, 400ms}));
}

TEST_F(TextNormalizerTest, CommandModeRewritesTheSelectionWithAtLeastFifteenSeconds) {
  for (const auto& [configured, used] : {std::pair{8.0, 15.0}, std::pair{30.0, 30.0}}) {
    model.calls.clear();
    model.script = {{std::string{"Dear Sam, how are you?"}, 14s}};
    Request request = dictation("  make it formal ", LLMProvider::openai);
    request.isCommandMode = true;
    request.config->timeoutSeconds = configured;
    request.context = cleanup::DictationContext{};
    request.context->selectedText = "hey sam whats up";
    request.context->fieldText = "hey sam whats up";
    const Result result = run(request);
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0].config.timeoutSeconds, used);
    EXPECT_EQ(model.calls[0].text, "make it formal");
    EXPECT_EQ(model.calls[0].selection, "hey sam whats up");
    EXPECT_EQ(result.normalizationPath, NormalizationPath::llm);
    EXPECT_EQ(result.text, "Dear Sam, how are you?");
    EXPECT_EQ(result.commandRoute, cleanup::CommandRoute::rewriteSelection);
    EXPECT_TRUE(result.fieldTextContextInjected);
    EXPECT_EQ(result.llmInputText, "make it formal");
    EXPECT_EQ(result.llmUserMessage, "make it formal");
    EXPECT_FALSE(result.llmFormattingContext);
    EXPECT_EQ(result.fastPathReason, "deterministic_v2_commandMode");
  }
}

TEST_F(TextNormalizerTest, CommandRoutesWithoutARewrite) {
  struct Case {
    std::optional<cleanup::CommandRoute> route;
    std::optional<std::string> selection;
  };
  const Case cases[] = {{cleanup::CommandRoute::snippetInsert, "text"},
                        {std::nullopt, std::nullopt},
                        {cleanup::CommandRoute::rewriteSelection, ""}};
  for (const Case& c : cases) {
    Request request = dictation("make it formal");
    request.isCommandMode = true;
    request.commandRoute = c.route;
    request.context = cleanup::DictationContext{};
    request.context->selectedText = c.selection;
    const Result result = run(request);
    EXPECT_EQ(result.normalizationPath, NormalizationPath::sanitizedOnly);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.fallbackReason, "unsupported_command_route");
    EXPECT_FALSE(result.fieldTextContextInjected);
  }
  EXPECT_TRUE(model.calls.empty());
}

TEST_F(TextNormalizerTest, PlaceholdersComeBackOrTheFallbackCountsAsAFailure) {
  const std::string text = "please write to jane@example.com about the budget review next week";
  const LLMFormattingContext context = makeFormattingContext(text);
  const auto& plan = std::get<cleanup::StructuredSpanGuard::GuardPlan>(context.structuredGuard);
  ASSERT_EQ(plan.entries.size(), 1u);
  const std::string placeholder = plan.entries[0].placeholder;
  struct Case {
    std::string answer;
    NormalizationPath path;
    std::string expected;
  };
  const Case cases[] = {
      {"Please write to " + placeholder + " about the budget.", NormalizationPath::llm,
       "Please write to jane@example.com about the budget."},
      {placeholder + " and " + placeholder, NormalizationPath::llm, "jane@example.com and jane@example.com"},
      {"Please write to her about the budget.", NormalizationPath::llmFallback,
       context.deterministicFallback.text},
      {"Write to " + placeholder + " or [[TAVRIN_PHONE_9]].", NormalizationPath::llmFallback,
       context.deterministicFallback.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const int warningsBefore = countEvents("structured.reinsert_failed");
    model.script = {{c.answer, 300ms}};
    const Result result = run(dictation(text));
    EXPECT_EQ(result.normalizationPath, c.path);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.llmUsed, c.path == NormalizationPath::llm);
    EXPECT_EQ(result.fallbackReason,
              c.path == NormalizationPath::llm ? std::nullopt : std::optional<std::string>{"error"});
    EXPECT_DOUBLE_EQ(result.llmLatencyMs, 300);
    EXPECT_EQ(result.llmInputText, plan.shieldedText);
    EXPECT_EQ(countEvents("structured.reinsert_failed") - warningsBefore,
              c.path == NormalizationPath::llm ? 0 : 1);
  }
}

TEST_F(TextNormalizerTest, PathsWithoutAModelCall) {
  Request empty = dictation("[BLANK_AUDIO]");
  EXPECT_EQ(run(empty).normalizationPath, NormalizationPath::sanitizedOnly);
  EXPECT_EQ(run(empty).text, "");

  Request trivial = dictation("sounds good");
  trivial.confidence = 0.97f;
  Result result = run(trivial);
  EXPECT_EQ(result.normalizationPath, NormalizationPath::fastPathTrivial);
  EXPECT_EQ(result.fastPathReason, "trivial_used");
  EXPECT_TRUE(result.fastPathEligible);
  EXPECT_EQ(result.llmLatencyMs, 0);

  // A post-processor without a configuration: no fast path, no call.
  Request noConfig = dictation(kLongText);
  noConfig.config.reset();
  result = run(noConfig);
  EXPECT_EQ(result.normalizationPath, NormalizationPath::sanitizedOnly);
  EXPECT_EQ(result.text, kLongText);
  EXPECT_EQ(result.fastPathReason, std::nullopt);
  EXPECT_TRUE(result.llmFormattingContext);

  // Backend formatting: only the v2 gate runs.
  Request backend = dictation(kLongText);
  backend.llmPostProcessor = nullptr;
  backend.config.reset();
  backend.allowFastPathWithoutLLM = true;
  result = run(backend);
  EXPECT_EQ(result.normalizationPath, NormalizationPath::sanitizedOnly);
  EXPECT_EQ(result.fastPathReason, "deterministic_v2_lowConfidence");
  EXPECT_EQ(result.llmInputText, kLongText);
  EXPECT_TRUE(model.calls.empty());
}

TEST_F(TextNormalizerTest, PlaceholderReinsertionCarriesItalicsAroundPlaceholders) {
  const ReplacementPairs pairs = {{"[[TAVRIN_URL_1]]", "example.org"}};
  // "go [[TAVRIN_URL_1]] now": italics over "go [[TAV" and over "1]] now".
  const StyledText input("go [[TAVRIN_URL_1]] now", {{0, 8}, {16, 7}, {5, 3}});
  const auto output = reinsertPlaceholders(input, pairs, true);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->text, "go example.org now");
  EXPECT_EQ(output->italicSpans, (std::vector<cleanup::ItalicSpan>{{0, 3}, {14, 4}}));

  EXPECT_EQ(reinsertPlaceholders(StyledText("a [[TAVRIN_X_1]]", {}), {}, true),
            StyledText("a [[TAVRIN_X_1]]", {}));
  EXPECT_EQ(reinsertPlaceholders(StyledText("nothing here", {}), pairs, true), std::nullopt);
  EXPECT_EQ(reinsertPlaceholders(StyledText("nothing here", {}), pairs, false),
            StyledText("nothing here", {}));
  EXPECT_EQ(reinsertPlaceholders(StyledText("[[TAVRIN_URL_2]]", {}), pairs, false), std::nullopt);
  EXPECT_EQ(applyGuardPlan("[[TAVRIN_URL_1]]", cleanup::StructuredSpanGuard::Passthrough{}),
            StyledText("[[TAVRIN_URL_1]]", {}));
}

TEST_F(TextNormalizerTest, ContinuationParagraphs) {
  struct Case {
    std::string_view text;
    std::string_view merged;
  };
  const std::string eighty(80, 'a');
  const std::string longPiece = "so " + std::string(78, 'b');
  const Case cases[] = {
      {"I sent the draft.\n\nand then more", "I sent the draft. and then more"},
      {"First one.\n\nso a\n\nbut b\n\nalso c", "First one. so a\n\nbut b also c"},
      {"First one.\n\nSo it went. Then it stopped.", "First one.\n\nSo it went. Then it stopped."},
      {"First one.\n\nNothing else", "First one.\n\nNothing else"},
      {"only one  ", "only one  "},
      {"First one.\n\n\"Well,\" she said", "First one. \"Well,\" she said"},
  };
  for (const Case& c : cases) EXPECT_EQ(mergeContinuationParagraphs(c.text), c.merged) << c.text;
  EXPECT_TRUE(isContinuationParagraph("lower case start"));
  EXPECT_TRUE(isContinuationParagraph(std::string(80, 'a')));
  EXPECT_FALSE(isContinuationParagraph(std::string(81, 'a')));
  EXPECT_FALSE(isContinuationParagraph("..."));
}

}  // namespace
}  // namespace tavrin::formatting::TextNormalizer
