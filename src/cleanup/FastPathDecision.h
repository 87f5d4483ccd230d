#pragma once
// The outcome of a fast-path gate: eligible with the final text, or blocked with the
// reason the transcript needs more work. Plain value; any thread.

#include <optional>
#include <string>
#include <utility>

namespace tavrin::cleanup {

template <class BlockReason>
struct FastPathDecision {
  std::optional<std::string> eligibleText;
  std::optional<BlockReason> blockReason;

  static FastPathDecision eligible(std::string text) { return {std::move(text), std::nullopt}; }
  static FastPathDecision blocked(BlockReason reason) { return {std::nullopt, reason}; }
  bool isEligible() const { return eligibleText.has_value(); }
  bool operator==(const FastPathDecision&) const = default;
};

}  // namespace tavrin::cleanup
