// Paragraph smoothing after local formatting (with the break hints of spoken paragraph
// commands), its log event, and the managed local formatter's facts that formatting events
// carry.
#include <chrono>
#include <cmath>

#include "app/pipeline/PipelineRun.h"
#include "formatting/LLMProviderTable.h"
#include "formatting/local/ManagedLocalRuntimePolicy.h"
#include "foundation/Regex.h"
#include "pipeline/PipelineTextHeuristics.h"

namespace tavrin::app {

namespace {

std::string smoothingLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string millisecondsSinceEpoch(runtime::WallTime time) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// Ages and delays are rounded (halves away from zero) and never negative: a stamp on the
// wrong side of now, after a clock step, reads as 0.
std::string roundedMillisecondsNotNegative(runtime::WallTime from, runtime::WallTime to) {
  const std::chrono::duration<double, std::milli> span = to - from;
  return std::to_string(static_cast<long long>(std::max(std::round(span.count()), 0.0)));
}

}  // namespace

AppState::ParagraphSmoothingOutcome AppState::applyParagraphSmoothing(
    const formatting::TextNormalizer::Result& result, bool smooth, std::optional<std::string> preLLMText,
    std::vector<cleanup::ParagraphBreakHint> hints, std::optional<cleanup::AppCategory> appCategory,
    std::optional<formatting::LLMProvider> provider) const {
  if (!smooth || !result.llmUsed || !result.italicSpans.empty()) return {result.text, std::nullopt};
  if (preLLMText)
    for (auto& hint : spokenParagraphCommandHints(*preLLMText)) hints.push_back(std::move(hint));
  cleanup::DeterministicParagraphSmoother::Input input;
  input.finalText = result.text;
  input.preLLMText = std::move(preLLMText);
  input.breakHints = std::move(hints);
  input.llmUsed = true;
  input.llmProvider = provider;
  input.appCategory = appCategory;
  auto smoothed = cleanup::DeterministicParagraphSmoother::smooth(input);
  return {smoothed.text, smoothed};
}

std::vector<cleanup::ParagraphBreakHint> AppState::spokenParagraphCommandHints(std::string_view text) {
  const auto pattern = foundation::Regex::compile(R"(\b(?:new|next)\s+paragraph\b|\bparagraph\s+break\b)",
                                                  foundation::RegexOptions{.caseInsensitive = true});
  if (!pattern) return {};
  const auto normalised = smoothingLineEnds(text);
  std::vector<cleanup::ParagraphBreakHint> hints;
  for (const auto& match : pattern->findAll(normalised)) {
    const auto& bytes = match.whole().bytes;
    auto left = pipeline::paragraphAnchorWords(std::string_view(normalised).substr(0, bytes.location));
    if (left.size() > 6) left.erase(left.begin(), left.end() - 6);
    auto right = pipeline::leadingAnchorWords(std::string_view(normalised).substr(bytes.end()));
    if (left.empty() || right.empty()) continue;
    cleanup::ParagraphBreakHint hint;
    hint.source = cleanup::ParagraphBreakHint::Source::explicitCommand;
    hint.leftAnchorWords = std::move(left);
    hint.rightAnchorWords = std::move(right);
    hint.confidence = 1.0;
    hints.push_back(std::move(hint));
  }
  return hints;
}

void AppState::logParagraphSmoothing(
    const std::optional<cleanup::DeterministicParagraphSmoother::Result>& result,
    std::string_view pipelineMode, std::optional<formatting::LLMProvider> provider,
    const CaptureIntent& intent) {
  if (!result) return;
  const bool applied =
      !result->text.empty() &&
      (result->backwardMerges > 0 || result->forwardMerges > 0 || result->restoredBreaks > 0 ||
       result->insertedBreaksFromVAD > 0 || result->paragraphCountAfter != result->paragraphCountBefore);
  auto metadata = captureDiagnosticsMetadata(
      {{"pipelineMode", std::string(pipelineMode)},
       {"provider", provider ? std::string(formatting::displayName(*provider)) : std::string("none")},
       {"paragraphCountBefore", std::to_string(result->paragraphCountBefore)},
       {"paragraphCountAfter", std::to_string(result->paragraphCountAfter)},
       {"backwardMerges", std::to_string(result->backwardMerges)},
       {"forwardMerges", std::to_string(result->forwardMerges)},
       {"restoredBreaks", std::to_string(result->restoredBreaks)},
       {"insertedBreaksFromVAD", std::to_string(result->insertedBreaksFromVAD)},
       {"protectedParagraphSkips", std::to_string(result->protectedParagraphSkips)}},
      intent);
  if (applied)
    logInfo("paragraph.smoothing.applied", "Deterministic paragraph smoothing applied", "app", metadata);
  else
    logInfo("paragraph.smoothing.skipped", "Deterministic paragraph smoothing made no changes", "app",
            metadata);
}

foundation::DiagnosticLog::Metadata AppState::formattingDiagnosticsMetadata(
    std::optional<formatting::LLMProvider> provider) const {
  if (!provider || *provider != formatting::LLMProvider::managedLocal) return {};
  const auto record = llmProviderStore_->managedLocalRuntimeConfig();
  foundation::DiagnosticLog::Metadata metadata{
      {"llmRuntimeKind", "managedLlamaCpp"},
      {"managedLocalDaemonState", std::string(foundation::wireValue(record.daemonState))},
      {"managedLocalPort", std::to_string(record.daemonPort)},
      {"managedLocalRestartCount", std::to_string(record.restartCount)}};
  if (record.lastLaunchDurationMs)
    metadata["managedLocalLaunchDurationMs"] = pipelineNumberText("%.0f", *record.lastLaunchDurationMs);
  if (record.latencySamples.coldStartMs)
    metadata["managedLocalColdStartMs"] = pipelineNumberText("%.0f", *record.latencySamples.coldStartMs);
  if (record.latencySamples.warmRequestMs)
    metadata["managedLocalLatestLatencyMs"] =
        pipelineNumberText("%.0f", *record.latencySamples.warmRequestMs);
  if (record.runtimeSessionID) metadata["managedLocalSessionID"] = *record.runtimeSessionID;
  if (record.runtimePid) metadata["managedLocalPid"] = std::to_string(*record.runtimePid);
  if (record.runtimeLockPath) metadata["managedLocalLockPath"] = *record.runtimeLockPath;
  const auto now = main_.clock().now();
  if (managedLocalDaemonLastActivityAt) {
    metadata["managedLocalDaemonLastActivityMs"] = millisecondsSinceEpoch(*managedLocalDaemonLastActivityAt);
    metadata["managedLocalDaemonLastActivityAgeMs"] =
        roundedMillisecondsNotNegative(*managedLocalDaemonLastActivityAt, now);
  }
  if (managedLocalDaemonScheduledStopAt) {
    metadata["managedLocalDaemonStopAtMs"] = millisecondsSinceEpoch(*managedLocalDaemonScheduledStopAt);
    metadata["managedLocalDaemonStopInMs"] =
        roundedMillisecondsNotNegative(now, *managedLocalDaemonScheduledStopAt);
    metadata["managedLocalDaemonIdleSeconds"] =
        std::to_string(formatting::ManagedLocalRuntimePolicy::kPostCaptureKeepAlive.count());
  }
  if (managedLocalDaemonScheduledStopReason)
    metadata["managedLocalDaemonStopReason"] = *managedLocalDaemonScheduledStopReason;
  return metadata;
}

}  // namespace tavrin::app
