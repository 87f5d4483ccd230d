#include "formatting/TextNormalizer.h"

#include <cstdio>
#include <set>

#include "cleanup/DeterministicFastPathV2.h"
#include "cleanup/TextSupport.h"
#include "cleanup/TranscriptSanitizer.h"
#include "cleanup/TrivialFastPath.h"
#include "formatting/TextNormalizerSteps.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting::TextNormalizer {
namespace {

using cleanup::StyledText;
using foundation::DiagnosticLog;
namespace Guard = cleanup::StructuredSpanGuard;

std::string confidenceText(std::optional<float> confidence) {
  if (!confidence) return "nil";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*confidence));
  return text;
}

std::string wordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return std::to_string(words);
}

DiagnosticLog::Metadata planMetadata(const Guard::GuardPlan& plan) {
  std::string kinds;
  for (const auto& entry : plan.entries) {
    if (!kinds.empty()) kinds += ", ";
    kinds += Guard::rawValue(entry.kind);
  }
  return {{"spanCount", std::to_string(plan.entries.size())}, {"kinds", kinds}};
}

// Logs a fast-path decision and gives the reason it blocked, or nothing when eligible.
template <class Decision>
void logFastPath(const Decision& decision, std::string_view eventPrefix, std::string_view usedMessage,
                 std::string_view blockedMessage, const std::string& confidence, const std::string& words,
                 cleanup::AppCategory category) {
  if (decision.isEligible()) {
    detail::logNormalize(
        DiagnosticLog::Level::info, std::string{eventPrefix} + ".used", usedMessage,
        {{"confidence", confidence}, {"words", words}, {"appCategory", std::string{rawValue(category)}}});
  } else {
    const std::string reason{rawValue(*decision.blockReason)};
    detail::logNormalize(DiagnosticLog::Level::debug, std::string{eventPrefix} + ".blocked",
                         std::string{blockedMessage} + reason,
                         {{"reason", reason}, {"confidence", confidence}, {"words", words}});
  }
}

Result withText(Result result, NormalizationPath path, const StyledText& text) {
  result.normalizationPath = path;
  result.text = text.text;
  result.italicSpans = text.italicSpans;
  return result;
}

}  // namespace

namespace detail {

void logNormalize(DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
                  const DiagnosticLog::Metadata& metadata) {
  DiagnosticLog::shared()->log("normalize", level, eventCode, message, metadata);
}

double millisecondsSince(runtime::MonotonicTime start) {
  return std::chrono::duration<double, std::milli>(runtime::currentExecutor().clock().monotonicNow() - start)
      .count();
}

}  // namespace detail

LLMFormattingContext makeFormattingContext(std::string_view sanitizedText) {
  LLMFormattingContext context;
  context.sanitizedText = std::string{sanitizedText};
  context.structuredGuard = Guard::apply(sanitizedText);
  const auto* plan = std::get_if<Guard::GuardPlan>(&context.structuredGuard);
  if (plan == nullptr) {
    context.llmInputText = context.sanitizedText;
    context.deterministicFallback = StyledText(context.sanitizedText, {});
    return context;
  }
  detail::logNormalize(DiagnosticLog::Level::info, "guard.applied", "Structured span guard applied",
                       planMetadata(*plan));
  context.llmInputText = plan->shieldedText;
  const StyledText shielded(plan->shieldedText, {});
  context.deterministicFallback =
      reinsertPlaceholders(shielded, Guard::replacementPairs(plan->entries), false).value_or(shielded);
  if (plan->shouldBypassLLM) context.bypassGuardPlan = *plan;
  return context;
}

runtime::Task<Result> normalize(Request request) {
  const runtime::MonotonicTime start = runtime::currentExecutor().clock().monotonicNow();
  const std::optional<cleanup::DictationContext>& context = request.context;
  const bool commandMode = request.isCommandMode;
  Result base;
  base.isCommandMode = commandMode;
  if (commandMode) {
    base.commandRoute = request.commandRoute;
    if (!base.commandRoute && context && context->selectedText && !context->selectedText->empty()) {
      base.commandRoute = cleanup::CommandRoute::rewriteSelection;
    }
    base.fieldTextContextInjected = context && context->fieldText && !context->fieldText->empty();
  }
  const auto finish = [&](Result result) {
    result.normalizationMs = detail::millisecondsSince(start);
    result.fastPathEligible = result.normalizationPath == NormalizationPath::fastPathTrivial ||
                              result.normalizationPath == NormalizationPath::fastPathDeterministicV2;
    return result;
  };

  const std::string sanitized = cleanup::TranscriptSanitizer::sanitize(foundation::nfc(request.text));
  if (sanitized.empty()) co_return finish(base);

  std::optional<LLMFormattingContext> formatting;
  if (commandMode) {
    const bool rewrite = base.commandRoute == cleanup::CommandRoute::rewriteSelection && context &&
                         context->selectedText && !context->selectedText->empty();
    if (!rewrite) {
      base.fallbackReason = "unsupported_command_route";
      co_return finish(base);
    }
  } else {
    formatting = makeFormattingContext(sanitized);
    if (formatting->bypassGuardPlan) {
      detail::logNormalize(DiagnosticLog::Level::info, "guard.bypass_llm",
                           "Structured-only utterance bypassed LLM",
                           planMetadata(*formatting->bypassGuardPlan));
      co_return finish(withText(base, NormalizationPath::guardBypass, formatting->deterministicFallback));
    }
  }

  const bool localModel = request.llmPostProcessor != nullptr && request.config.has_value();
  const cleanup::AppCategory category = context ? context->appCategory : cleanup::AppCategory::other;
  const std::string confidence = confidenceText(request.confidence);
  const std::string words = wordCount(sanitized);
  std::optional<std::string> fastPathReason;
  if (localModel) {
    const auto decision =
        cleanup::TrivialFastPath::classify(sanitized, request.confidence, category, commandMode);
    logFastPath(decision, "fastpath", "Fast path applied", "Fast path blocked: ", confidence, words,
                category);
    if (decision.isEligible()) {
      Result result =
          withText(base, NormalizationPath::fastPathTrivial, StyledText(*decision.eligibleText, {}));
      result.fastPathReason = "trivial_used";
      co_return finish(result);
    }
    fastPathReason = "trivial_" + std::string{rawValue(*decision.blockReason)};
  }
  if (request.deterministicFastPathV2Enabled &&
      (localModel || (request.allowFastPathWithoutLLM && !commandMode))) {
    const bool protectedSpans =
        formatting && std::holds_alternative<Guard::GuardPlan>(formatting->structuredGuard);
    const auto decision = cleanup::DeterministicFastPathV2::evaluate(sanitized, request.confidence, category,
                                                                     commandMode, protectedSpans);
    logFastPath(decision, "fastpath.deterministic_v2", "Deterministic fast path v2 applied",
                "Deterministic fast path v2 blocked: ", confidence, words, category);
    if (decision.isEligible()) {
      Result result = withText(base, NormalizationPath::fastPathDeterministicV2,
                               StyledText(mergeContinuationParagraphs(*decision.eligibleText), {}));
      result.fastPathReason = "deterministic_v2_used";
      co_return finish(result);
    }
    fastPathReason = "deterministic_v2_" + std::string{rawValue(*decision.blockReason)};
  }

  if (localModel) {
    auto step = detail::runLLMStep({sanitized, formatting, commandMode, request.llmPostProcessor,
                                    *request.config, context, fastPathReason, base});
    co_return finish(co_await step);
  }
  Result result = withText(base, NormalizationPath::sanitizedOnly,
                           formatting ? formatting->deterministicFallback : StyledText(sanitized, {}));
  if (formatting) result.llmInputText = formatting->llmInputText;
  result.llmFormattingContext = formatting;
  result.fastPathReason = fastPathReason;
  co_return finish(result);
}

bool isContinuationParagraph(std::string_view paragraph) {
  static const std::set<std::string, std::less<>> kContinuationWords = {
      "so",   "and",   "but", "because", "then", "also", "well", "now",   "anyway",
      "plus", "still", "or",  "if",      "it",   "this", "that", "these", "those"};
  const std::string_view text = foundation::trimmed(paragraph);
  if (text.empty() || foundation::graphemeCount(text) > 80) return false;
  int sentences = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t mark = rest.find_first_of(".!?");
    if (!foundation::trimmed(rest.substr(0, mark)).empty()) ++sentences;
    rest = mark == std::string_view::npos ? std::string_view{} : rest.substr(mark + 1);
  }
  if (sentences >= 2) return false;
  const std::string word =
      foundation::lowercased(cleanup::text::trimPunctuation(cleanup::text::splitAtWhiteSpace(text).front()));
  if (word.empty()) return false;
  if (kContinuationWords.contains(word)) return true;
  std::size_t offset = 0;
  return cleanup::text::isLowercaseLetter(cleanup::text::nextScalar(text, offset));
}

std::string mergeContinuationParagraphs(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::string_view piece : cleanup::text::splitDroppingEmpty(text, "\n\n")) {
    if (const std::string_view trimmedPiece = foundation::trimmed(piece); !trimmedPiece.empty()) {
      pieces.emplace_back(trimmedPiece);
    }
  }
  if (pieces.size() < 2) return std::string{text};
  std::vector<std::string> paragraphs;
  bool previousMerged = false;
  for (const std::string& piece : pieces) {
    previousMerged = !paragraphs.empty() && !previousMerged && isContinuationParagraph(piece);
    if (previousMerged) {
      paragraphs.back() += " " + piece;
    } else {
      paragraphs.push_back(piece);
    }
  }
  return cleanup::text::joined(paragraphs, "\n\n");
}

}  // namespace tavrin::formatting::TextNormalizer
