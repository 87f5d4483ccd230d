// The language-model step of the text normaliser: one bounded attempt raced against the
// time-out, the retry while a managed local server loads its model, and the outcome.

#include <algorithm>
#include <chrono>

#include "formatting/TextNormalizerSteps.h"
#include "foundation/UnicodeText.h"
#include "runtime/Race.h"
#include "runtime/Sleep.h"

namespace tavrin::formatting::TextNormalizer::detail {
namespace {

using namespace std::chrono_literals;

constexpr int kManagedLocalMaxCalls = 4;
constexpr std::chrono::milliseconds kLoadingRetryStep{400};
constexpr double kCommandModeMinimumTimeoutSeconds = 15.0;

// The outcome of one attempt: the output, or what the provider said when it refused.
struct LLMAttempt {
  std::optional<std::string> text;
  std::optional<int> httpStatusCode;
  std::optional<std::string> errorDetail;
};

bool isStillLoading(const LLMPostProcessor::Error& error) {
  return error.statusCode() == 503 && error.detail() &&
         foundation::lowercased(*error.detail()).find("loading model") != std::string::npos;
}

LLMAttempt attemptFromError(const LLMPostProcessor::Error& error) {
  switch (error.kind()) {
    case LLMPostProcessor::ErrorKind::badResponse:
      return {std::nullopt, error.statusCode(), error.detail()};
    case LLMPostProcessor::ErrorKind::outputTooLong:
      return {std::nullopt, std::nullopt,
              "output_too_long: " + std::to_string(error.actual()) + " chars exceeds " +
                  std::to_string(error.limit()) + " limit"};
    case LLMPostProcessor::ErrorKind::unencryptedURL:
      return {std::nullopt, std::nullopt, "unencrypted_url: plain http to another computer is not allowed"};
    default:
      return {};
  }
}

runtime::Task<std::optional<LLMAttempt>> attemptLLM(LLMPostProcessorConfig config, bool isCommandMode,
                                                    const LLMPostProcessing* postProcessor,
                                                    std::string sanitizedText,
                                                    std::optional<cleanup::DictationContext> context,
                                                    std::string transcript) {
  const int maxCalls = config.provider == LLMProvider::managedLocal ? kManagedLocalMaxCalls : 1;
  for (int calls = 1;; ++calls) {
    LLMAttempt attempt;
    bool retry = false;
    try {
      if (isCommandMode) {
        const std::string selection = context ? context->selectedText.value_or("") : "";
        auto call = postProcessor->processWithContext(sanitizedText, selection, config, context);
        attempt.text = co_await call;
      } else {
        auto call = postProcessor->process(transcript, config);
        attempt.text = co_await call;
      }
    } catch (const LLMPostProcessor::Error& error) {
      retry = error.kind() == LLMPostProcessor::ErrorKind::badResponse && calls < maxCalls &&
              isStillLoading(error);
      attempt = attemptFromError(error);
    } catch (...) {
      attempt = {};  // transport failures, time-outs and cancellation alike
    }
    if (!retry) co_return attempt;
    try {
      co_await runtime::sleep(kLoadingRetryStep * calls);
    } catch (const runtime::CancellationError&) {
      co_return LLMAttempt{};  // the race is decided; stop at once
    }
  }
}

runtime::Task<std::optional<LLMAttempt>> timeoutSentinel(double seconds) {
  try {
    co_await runtime::sleep(
        std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(seconds)));
  } catch (const runtime::CancellationError&) {
    // Cancelled or not, the sentinel means "no attempt".
  }
  co_return std::nullopt;
}

// The reason a failed attempt gives, in order of precedence.
std::string fallbackReasonOf(const LLMAttempt& attempt) {
  if (attempt.httpStatusCode) return "http_error";
  if (attempt.errorDetail && attempt.errorDetail->starts_with("output_too_long")) return "output_too_long";
  if (attempt.text) return "empty_response";
  return "error";
}

}  // namespace

runtime::Task<Result> runLLMStep(LLMStep step) {
  Result result = step.commandFields;
  std::string transcript;
  if (step.isCommandMode) {
    transcript = step.sanitizedText;
    result.llmInputText = std::string{foundation::trimmed(step.sanitizedText)};
    result.llmUserMessage = result.llmInputText;
    step.config.timeoutSeconds = std::max(step.config.timeoutSeconds, kCommandModeMinimumTimeoutSeconds);
  } else {
    transcript = step.formattingContext->llmInputText;
    result.llmInputText = transcript;
    result.llmUserMessage = LLMPostProcessor::wrapTranscript(transcript);
    result.llmFormattingContext = step.formattingContext;
  }
  result.fastPathReason = step.fastPathReason;

  const runtime::MonotonicTime launch = runtime::currentExecutor().clock().monotonicNow();
  auto attemptTask = attemptLLM(step.config, step.isCommandMode, step.postProcessor, step.sanitizedText,
                                step.context, transcript);
  auto raced = runtime::race(std::move(attemptTask), timeoutSentinel(step.config.timeoutSeconds));
  const std::optional<LLMAttempt> attempt = co_await raced;
  result.llmLatencyMs = millisecondsSince(launch);

  const cleanup::StyledText fallback = step.formattingContext ? step.formattingContext->deterministicFallback
                                                              : cleanup::StyledText(step.sanitizedText, {});
  result.normalizationPath = NormalizationPath::llmFallback;
  if (attempt && attempt->text && !foundation::trimmed(*attempt->text).empty()) {
    const cleanup::StructuredSpanGuard::GuardResult guard =
        step.formattingContext
            ? step.formattingContext->structuredGuard
            : cleanup::StructuredSpanGuard::GuardResult{cleanup::StructuredSpanGuard::Passthrough{}};
    if (auto styled = applyGuardPlan(*attempt->text, guard)) {
      result.text = std::move(styled->text);
      result.italicSpans = std::move(styled->italicSpans);
      result.normalizationPath = NormalizationPath::llm;
      result.llmUsed = true;
      co_return result;
    }
    // The model changed the placeholders: its text is not used, and the outcome counts as
    // a failed attempt so nothing downstream takes the fallback for model output.
    const cleanup::StyledText replaced = reinsertFailureFallback(step.formattingContext, step.sanitizedText);
    result.text = replaced.text;
    result.italicSpans = replaced.italicSpans;
    result.fallbackReason = "error";
    co_return result;
  }
  if (attempt) {
    result.fallbackReason = fallbackReasonOf(*attempt);
    result.httpStatusCode = attempt->httpStatusCode;
    result.llmErrorDetail = attempt->errorDetail;
  } else {
    result.fallbackReason = "timeout";
  }
  result.text = fallback.text;
  result.italicSpans = fallback.italicSpans;
  co_return result;
}

}  // namespace tavrin::formatting::TextNormalizer::detail
