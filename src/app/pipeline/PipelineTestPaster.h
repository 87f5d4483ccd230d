#pragma once
// Test support of the pipeline's app-state tests: a paster that records what it was given
// and answers a scripted outcome, and a tone loud enough for the energy gate. Test code
// only; main executor.

#include <cmath>
#include <string>
#include <vector>

#include "insertion/TextPasting.h"

namespace tavrin::app::testing {

// A paster that answers what the row asks for and records what it was given.
class PipelineTestPaster final : public insertion::TextPasting {
 public:
  std::optional<insertion::PasteTarget> captureFocusedPasteTarget(
      std::optional<insertion::AppCategory>, const std::optional<std::string>&) override {
    return std::nullopt;
  }
  insertion::PasteOutcome paste(std::string_view text, const std::vector<insertion::ItalicSpan>&,
                                std::optional<insertion::AppCategory>,
                                const std::optional<std::string>&) override {
    pasted.emplace_back(text);
    return outcome;
  }
  insertion::PasteOutcome pasteIntoCapturedTarget(
      std::string_view text, const std::vector<insertion::ItalicSpan>&, std::optional<insertion::AppCategory>,
      const std::optional<std::string>&, const std::optional<insertion::PasteTarget>&, bool) override {
    pasted.emplace_back(text);
    return outcome;
  }
  insertion::PasteOutcome outcome{insertion::InsertionResult::verified, insertion::InsertionTransport::ax,
                                  insertion::ClipboardRestoreOutcome::untouched, std::nullopt};
  std::vector<std::string> pasted;
};

// A tone loud enough for the energy gate.
inline std::vector<float> pipelineSpeech(std::size_t count, float amplitude = 0.1f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = amplitude * std::sin(static_cast<float>(i) * 0.05f);
  return samples;
}

}  // namespace tavrin::app::testing
