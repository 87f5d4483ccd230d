#pragma once
// Turns a recogniser transcript into the text to insert and decides how much work that
// takes: sanitising, the command-route check, structured span protection, the two fast
// paths, and formatting by a language model with a time-out, a retry while a local server
// loads its model, output checks and the deterministic fallback. Never throws: every
// outcome is a Result with its path, reasons and timings. Stateless; runs in the caller's
// task and suspends only for the language model.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cleanup/CommandRoute.h"
#include "cleanup/DictationContext.h"
#include "cleanup/StructuredSpanGuard.h"
#include "cleanup/StyledText.h"
#include "formatting/LLMPostProcessor.h"
#include "foundation/JsonEnum.h"
#include "runtime/Task.h"

namespace tavrin::formatting::TextNormalizer {

enum class NormalizationPath {
  sanitizedOnly,
  guardBypass,
  fastPathTrivial,
  fastPathDeterministicV2,
  llm,
  llmFallback
};

TAVRIN_JSON_ENUM_WIRE(NormalizationPath, (sanitizedOnly, "sanitized_only"), (guardBypass, "guard_bypass"),
                      (fastPathTrivial, "fastpath_trivial"),
                      (fastPathDeterministicV2, "fastpath_deterministic_v2"), (llm, "llm"),
                      (llmFallback, "llm_fallback"))

inline std::string_view rawValue(NormalizationPath path) { return foundation::wireValue(path); }

// What a formatting attempt needs, kept for a later attempt through the backend.
struct LLMFormattingContext {
  std::string sanitizedText;
  // The shielded text when spans were protected, else the sanitized text.
  std::string llmInputText;
  cleanup::StructuredSpanGuard::GuardResult structuredGuard;
  cleanup::StyledText deterministicFallback;
  // The plan, only when it says to bypass the model.
  std::optional<cleanup::StructuredSpanGuard::GuardPlan> bypassGuardPlan;

  bool operator==(const LLMFormattingContext&) const = default;
};

struct Result {
  std::string text;
  std::vector<cleanup::ItalicSpan> italicSpans;
  std::optional<std::string> llmInputText;
  std::optional<std::string> llmUserMessage;
  std::optional<LLMFormattingContext> llmFormattingContext;
  bool llmUsed = false;
  double llmLatencyMs = 0;
  NormalizationPath normalizationPath = NormalizationPath::sanitizedOnly;
  double normalizationMs = 0;
  bool fastPathEligible = false;
  std::optional<std::string> fastPathReason;
  std::optional<std::string> fallbackReason;
  std::optional<int> httpStatusCode;
  std::optional<std::string> llmErrorDetail;
  bool isCommandMode = false;
  std::optional<cleanup::CommandRoute> commandRoute;
  bool fieldTextContextInjected = false;
};

struct Request {
  std::string text;
  // The local provider path: both or neither.
  const LLMPostProcessing* llmPostProcessor = nullptr;
  std::optional<LLMPostProcessorConfig> config;
  std::optional<cleanup::DictationContext> context;
  bool isCommandMode = false;
  std::optional<cleanup::CommandRoute> commandRoute;
  std::optional<float> confidence;
  bool deterministicFastPathV2Enabled = false;
  // Lets the v2 gate run without a local provider (the caller formats elsewhere).
  bool allowFastPathWithoutLLM = false;
};

runtime::Task<Result> normalize(Request request);

// Guards the sanitized text and prepares the fallback (dictation only).
LLMFormattingContext makeFormattingContext(std::string_view sanitizedText);

std::string mergeContinuationParagraphs(std::string_view text);
bool isContinuationParagraph(std::string_view paragraph);

using ReplacementPairs = std::vector<std::pair<std::string, std::string>>;

// Puts replacements in for placeholders. With requireExactSet the text must hold exactly the
// pairs' placeholders; without it, only placeholders of the pairs. Nothing when the test fails.
std::optional<cleanup::StyledText> reinsertPlaceholders(const cleanup::StyledText& styled,
                                                        const ReplacementPairs& pairs, bool requireExactSet);
// The formatted spans back into a model's (or the backend's) answer; nothing when the
// answer changed, dropped or invented a placeholder.
std::optional<cleanup::StyledText> applyGuardPlan(std::string_view text,
                                                  const cleanup::StructuredSpanGuard::GuardResult& guard);
// Logs the failed re-insertion and gives the deterministic fallback.
cleanup::StyledText reinsertFailureFallback(const std::optional<LLMFormattingContext>& context,
                                            std::string_view sanitizedText);

}  // namespace tavrin::formatting::TextNormalizer
