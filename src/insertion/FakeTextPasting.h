#pragma once
// A paster for tests of its callers: it keeps every text it is asked to paste and answers the
// outcome the test sets (verified through accessibility unless told otherwise); it captures
// the target the test sets (none by default), and notes where a targeted paste was to go.
// Tests only; the test's thread.

#include <optional>
#include <string>
#include <vector>

#include "insertion/TextPasting.h"

namespace tavrin::insertion::testing {

class FakeTextPasting final : public TextPasting {
 public:
  std::optional<PasteTarget> captureFocusedPasteTarget(std::optional<AppCategory>,
                                                       const std::optional<std::string>&) override {
    return capturedTarget;
  }
  PasteOutcome paste(std::string_view text, const std::vector<ItalicSpan>&, std::optional<AppCategory>,
                     const std::optional<std::string>&) override {
    pasted.emplace_back(text);
    return outcome;
  }
  PasteOutcome pasteIntoCapturedTarget(std::string_view text, const std::vector<ItalicSpan>&,
                                       std::optional<AppCategory>, const std::optional<std::string>&,
                                       const std::optional<PasteTarget>& target,
                                       bool requireTarget) override {
    pasted.emplace_back(text);
    targetedPastes.push_back({target ? std::optional<int32_t>(target->pid) : std::nullopt, requireTarget,
                              target ? target->windowID : 0});
    return outcome;
  }

  // Where a targeted paste was to go: the target's process, whether only there, and the window
  // of a target without a text field.
  struct TargetedPaste {
    std::optional<int32_t> targetPid;
    bool requireTarget = false;
    int64_t windowID = 0;
    bool operator==(const TargetedPaste&) const = default;
  };

  PasteOutcome outcome{InsertionResult::verified, InsertionTransport::ax, ClipboardRestoreOutcome::untouched,
                       std::nullopt};
  std::optional<PasteTarget> capturedTarget;
  std::vector<std::string> pasted;
  std::vector<TargetedPaste> targetedPastes;
};

}  // namespace tavrin::insertion::testing
