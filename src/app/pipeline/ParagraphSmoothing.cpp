// Paragraph smoothing after local formatting (with the break hints of spoken paragraph
// commands) and its log event.
#include "app/pipeline/PipelineRun.h"
#include "formatting/LLMProviderTable.h"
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

}  // namespace

DictationPipeline::ParagraphSmoothingOutcome DictationPipeline::applyParagraphSmoothing(
    const formatting::TextNormalizer::Result& result, bool smooth, std::optional<std::string> preLLMText,
    std::vector<cleanup::ParagraphBreakHint> hints, std::optional<cleanup::AppCategory> appCategory,
    std::optional<formatting::LLMProvider> provider) {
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

std::vector<cleanup::ParagraphBreakHint> DictationPipeline::spokenParagraphCommandHints(
    std::string_view text) {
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

void DictationPipeline::logParagraphSmoothing(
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
    log_.info("paragraph.smoothing.applied", "Deterministic paragraph smoothing applied", "app", metadata);
  else
    log_.info("paragraph.smoothing.skipped", "Deterministic paragraph smoothing made no changes", "app",
              metadata);
}

}  // namespace tavrin::app
