// The head of a transcript's completion: measuring and logging the recognition, clean-up,
// the empty and hallucination ends, command snippets, the formatting road and its budget,
// then the normaliser and the checks of a local formatting outcome.
#include <algorithm>
#include <cmath>

#include "app/formatting/Formatting.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "cleanup/TranscriptSanitizer.h"
#include "formatting/LLMProviderTable.h"
#include "foundation/UnicodeText.h"
#include "pipeline/PipelineTextHeuristics.h"

namespace tavrin::app {

namespace {

using CompletionMetadata = foundation::DiagnosticLog::Metadata;

std::string completionLength(std::string_view text) {
  return std::to_string(foundation::graphemeCount(text));
}

std::string completionFilteredSamples(const PipelineRun& run) {
  return run.filteredSampleCount ? std::to_string(*run.filteredSampleCount) : "nil";
}

CompletionMetadata completionSampleKeys(const PipelineRun& run) {
  return {{"inputStrategy", run.inputStrategy},
          {"inputSamples", std::to_string(run.samplesForEngine.size())},
          {"originalInputSamples", std::to_string(run.samples.size())},
          {"filteredInputSamples", completionFilteredSamples(run)}};
}

void mergeCompletionMetadata(CompletionMetadata& into, const CompletionMetadata& from) {
  for (const auto& [key, value] : from) into[key] = value;
}

// The keys the local road's success and fallback events share after their own first keys.
void addLocalOutcomeKeys(DictationPipeline& app, CompletionMetadata& metadata, const PipelineRun& run,
                         const formatting::TextNormalizer::Result& result,
                         const std::optional<formatting::LLMPostProcessorConfig>& config) {
  metadata = app.captureDiagnosticsMetadata(std::move(metadata), run.intent);
  const auto provider = app.formatting().activeDictationProvider();
  if (provider) metadata["llmProvider"] = std::string(formatting::displayName(*provider));
  if (config) metadata["llmModel"] = config->modelName;
  if (run.intent.dictationContext && run.intent.dictationContext->appName)
    metadata["appName"] = *run.intent.dictationContext->appName;
  mergeCompletionMetadata(metadata, app.formatting().formattingDiagnosticsMetadata(provider));
  mergeCompletionMetadata(metadata, normalizationDiagnosticsMetadata(result));
}

// The local formatting outcome: paragraphs smoothed, damage checks and events, then the
// outcome reported to formatting (the failure streak and a provider's authentication
// failure). Gives back the text to insert.
std::string checkLocalFormattingOutcome(DictationPipeline& app, const PipelineRun& run,
                                        const std::string& rawTranscript,
                                        const formatting::TextNormalizer::Result& result,
                                        const std::optional<formatting::LLMPostProcessorConfig>& config,
                                        bool hasCustomVocabulary) {
  if (app.isCurrent(run)) app.neighbours().forgetDictationContext();
  const auto provider = app.formatting().activeDictationProvider();
  const auto category = run.intent.dictationContext
                            ? std::optional<cleanup::AppCategory>(run.intent.dictationContext->appCategory)
                            : std::nullopt;
  auto smoothing = app.applyParagraphSmoothing(
      result, true, rawTranscript, pipeline::vadGapBreakHints(run.pipelineVADResult), category, provider);
  app.logParagraphSmoothing(smoothing.diagnostics, "batch", provider, run.intent);
  const std::string& text = smoothing.text;
  const bool suspicious = pipeline::isSuspiciousExpansion(rawTranscript, text);
  const auto mutation = pipeline::firstRepetitionMutation(rawTranscript, text);
  const bool contextInjected = run.intent.dictationContext.has_value();
  const std::string flag[] = {"false", "true"};

  if (result.llmUsed) {
    CompletionMetadata metadata{{"backend", "Parakeet v3"},
                                {"llmLatencyMs", pipelineNumberText("%.0f", result.llmLatencyMs)},
                                {"rawTranscript", rawTranscript},
                                {"rawTranscriptLength", completionLength(rawTranscript)},
                                {"outputLength", completionLength(text)},
                                {"isCommandMode", flag[result.isCommandMode]},
                                {"promptContextInjected", flag[contextInjected]},
                                {"hasCustomVocabulary", flag[hasCustomVocabulary]}};
    addLocalOutcomeKeys(app, metadata, run, result, config);
    if (suspicious) metadata["suspiciousExpansion"] = "true";
    if (mutation) {
      metadata["repetitionMutationToken"] = mutation->word;
      metadata["repetitionMutationInputCount"] = std::to_string(mutation->firstCount);
      metadata["repetitionMutationOutputCount"] = std::to_string(mutation->secondCount);
    }
    app.log().info("llm.postprocess.success", "LLM post-processing applied", "app", metadata);
    CompletionMetadata warning{{"backend", "Parakeet v3"},
                               {"rawTranscript", rawTranscript},
                               {"rawTranscriptLength", completionLength(rawTranscript)},
                               {"outputLength", completionLength(text)},
                               {"isCommandMode", flag[result.isCommandMode]},
                               {"promptContextInjected", flag[contextInjected]}};
    if (suspicious)
      app.log().warning("llm.postprocess.suspicious_expansion",
                        "LLM output expanded suspiciously relative to raw transcript", "app",
                        app.captureDiagnosticsMetadata(warning, run.intent));
    if (mutation) {
      warning["token"] = mutation->word;
      warning["inputRepeatCount"] = std::to_string(mutation->firstCount);
      warning["outputRepeatCount"] = std::to_string(mutation->secondCount);
      app.log().warning("llm.postprocess.repetition_mutation", "LLM changed adjacent repeated-token count",
                        "app", app.captureDiagnosticsMetadata(warning, run.intent));
    }
  } else if (result.fallbackReason) {
    CompletionMetadata metadata{{"backend", "Parakeet v3"},
                                {"reason", *result.fallbackReason},
                                {"llmLatencyMs", pipelineNumberText("%.0f", result.llmLatencyMs)},
                                {"rawTranscript", rawTranscript},
                                {"rawTranscriptLength", completionLength(rawTranscript)},
                                {"promptContextInjected", flag[contextInjected]},
                                {"hasCustomVocabulary", flag[hasCustomVocabulary]}};
    addLocalOutcomeKeys(app, metadata, run, result, config);
    if (result.httpStatusCode) metadata["httpStatusCode"] = std::to_string(*result.httpStatusCode);
    if (result.llmErrorDetail) metadata["errorDetail"] = *result.llmErrorDetail;
    app.log().warning("llm.postprocess.fallback", "LLM post-processing failed; using sanitized text", "app",
                      metadata);
    if (*result.fallbackReason == "timeout")
      app.log().warning("llm.postprocess.timeout", "LLM formatting timed out", "app", metadata);
    else if (*result.fallbackReason == "output_too_long")
      app.log().warning("llm.postprocess.output_too_long", "LLM formatting output exceeded safety limit",
                        "app", metadata);
  }
  app.formatting().reportLocalFormattingOutcome(config, result);
  return text;
}

}  // namespace

runtime::Task<> DictationPipeline::completeTranscription(PipelineRun& run, std::string rawTranscript) {
  auto& app = *this;
  const auto now = app.mainExecutor().clock().monotonicNow();
  run.sttElapsedMs = std::llround(std::chrono::duration<double, std::milli>(now - run.sttStartedAt).count());
  if (app.isCurrent(run)) neighbours_.cancelTranscriptionWatchdog();
  run.rawTranscript = rawTranscript;
  const auto confidence = transcriber_->lastConfidence();
  auto complete = completionSampleKeys(run);
  mergeCompletionMetadata(complete, {{"backend", "Parakeet v3"},
                                     {"sttElapsedMs", std::to_string(run.sttElapsedMs)},
                                     {"rawLength", completionLength(rawTranscript)},
                                     {"confidence", pipelineConfidenceText(confidence)}});
  app.log().info("transcription.complete", "Transcription completed", "app",
                 app.captureDiagnosticsMetadata(std::move(complete), run.intent));

  const auto sanitized = cleanup::TranscriptSanitizer::sanitize(rawTranscript);
  if (foundation::trimmed(sanitized).empty()) {
    auto metadata = completionSampleKeys(run);
    mergeCompletionMetadata(metadata, {{"backend", "Parakeet v3"},
                                       {"rawLength", completionLength(rawTranscript)},
                                       {"sanitizedLength", completionLength(sanitized)},
                                       {"confidence", pipelineConfidenceText(confidence)}});
    endPipelineWithoutSpeech(run, "transcription.empty", "Transcription empty after STT", std::move(metadata),
                             run.durationSeconds());
    co_return;
  }
  if (auto reason = cleanup::TranscriptSanitizer::hallucinationReason(sanitized, run.peakWindowRMS,
                                                                      confidence, run.durationSeconds())) {
    endPipelineWithoutSpeech(run, "hallucination.filter.reject", "Hallucination filter rejected output",
                             {{"reason", *reason},
                              {"rawTextLength", completionLength(rawTranscript)},
                              {"sanitizedLength", completionLength(sanitized)},
                              {"backend", "Parakeet v3"},
                              {"peakRMS", pipelineNumberText("%.4f", run.peakWindowRMS)},
                              {"confidence", pipelineConfidenceText(confidence)}},
                             run.durationSeconds());
    co_return;
  }

  const bool commandMode = run.intent.isCommandMode;
  std::optional<library::Snippet> commandSnippet;
  if (commandMode) commandSnippet = app.snippetStore().snippetMatchingCommand(sanitized);
  if (commandSnippet) {
    CompletionMetadata matched{{"snippetID", commandSnippet->id.uuidString()},
                               {"snippetKind", "insert"},
                               {"triggerPhrase", commandSnippet->triggerPhrase},
                               {"rawTranscript", rawTranscript},
                               {"rawTranscriptLength", completionLength(rawTranscript)},
                               {"sanitizedTranscriptLength", completionLength(sanitized)}};
    app.log().info("command.snippet.matched", "Matched command snippet", "app",
                   app.captureDiagnosticsMetadata(matched, run.intent));
    auto route = app.captureDiagnosticsMetadata({{"commandRoute", "snippet_insert"},
                                                 {"rawTranscript", rawTranscript},
                                                 {"rawTranscriptLength", completionLength(rawTranscript)},
                                                 {"sanitizedTranscriptLength", completionLength(sanitized)}},
                                                run.intent);
    route["snippetID"] = commandSnippet->id.uuidString();
    route["snippetKind"] = "insert";
    app.log().info("command.route.resolved", "Command route resolved", "app", route);
    if (app.isCurrent(run)) neighbours_.clearProvisionalAskLoading();
    finishTranscriptCompletion(run, PipelineOutput{cleanup::StyledText(commandSnippet->content, {}),
                                                   std::nullopt, 0, std::nullopt, commandSnippet});
    co_return;
  }
  if (commandMode) {
    co_await handOffCommandToAsk(run, rawTranscript);
    co_return;
  }

  // The cloud road's plan is ready at once: nothing else runs before the readiness below.
  auto planning = app.formatting().planDictationFormatting(
      run.durationSeconds(), [&app, &run] { return app.captureDiagnosticsMetadata({}, run.intent); });
  auto plan = co_await planning;
  const bool usesCloud = plan.usesCloud;
  // Decided before the normaliser runs: a network that returns meanwhile does not count.
  const auto readiness = usesCloud ? neighbours_.cloudFormattingReadiness() : CloudFormattingReadiness::ready;
  const auto& config = plan.config;
  const auto vocabulary = neighbours_.dictionaryBoostingEnabled()
                              ? neighbours_.dictationVocabularyEntries()
                              : std::vector<library::CustomVocabulary::DictionaryEntry>{};
  const bool hasCustomVocabulary = !vocabulary.empty();

  formatting::TextNormalizer::Request request;
  request.text = rawTranscript;
  request.context = run.intent.dictationContext;
  request.confidence = confidence;
  request.deterministicFastPathV2Enabled = true;
  request.allowFastPathWithoutLLM = usesCloud;
  if (config) {
    request.llmPostProcessor = &app.llmPostProcessor();
    request.config = config;
  }
  auto normalizing = formatting::TextNormalizer::normalize(std::move(request));
  auto result = co_await normalizing;
  if (usesCloud) {
    auto formattingInCloud = formatThroughCloud(run, readiness, std::move(result), sanitized);
    finishTranscriptCompletion(run, co_await formattingInCloud);
    co_return;
  }
  std::string text =
      checkLocalFormattingOutcome(app, run, rawTranscript, result, config, hasCustomVocabulary);
  const double formatterMs = result.normalizationMs;
  auto spans = result.italicSpans;
  finishTranscriptCompletion(run, PipelineOutput{cleanup::StyledText(std::move(text), std::move(spans)),
                                                 std::move(result), formatterMs, std::nullopt, std::nullopt});
}

}  // namespace tavrin::app
