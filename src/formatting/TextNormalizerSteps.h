#pragma once
// The stages of the text normaliser shared between its files: the log helpers and the
// language-model step. Internal to the normaliser; runs in the normaliser's task.

#include <optional>
#include <string>

#include "formatting/TextNormalizer.h"
#include "foundation/DiagnosticLog.h"
#include "runtime/Clock.h"

namespace tavrin::formatting::TextNormalizer::detail {

void logNormalize(foundation::DiagnosticLog::Level level, std::string_view eventCode,
                  std::string_view message, const foundation::DiagnosticLog::Metadata& metadata = {});

double millisecondsSince(runtime::MonotonicTime start);

struct LLMStep {
  std::string sanitizedText;
  std::optional<LLMFormattingContext> formattingContext;  // absent in command mode
  bool isCommandMode = false;
  const LLMPostProcessing* postProcessor = nullptr;
  LLMPostProcessorConfig config;
  std::optional<cleanup::DictationContext> context;
  std::optional<std::string> fastPathReason;
  // Carries the command fields and the start of the normalisation.
  Result commandFields;
};

// The result with path llm or llmFallback; normalizationMs and fastPathEligible are the
// caller's to set.
runtime::Task<Result> runLLMStep(LLMStep step);

}  // namespace tavrin::formatting::TextNormalizer::detail
