#pragma once
// How the application inserts finished text: capture the focused field when a shortcut
// goes down, then paste into it (or, without one, into whatever is focused). Main thread;
// each call returns when the text is in place or has been given up on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "insertion/PasteRecords.h"

namespace tavrin::insertion {

class TextPasting {
 public:
  virtual ~TextPasting() = default;

  virtual std::optional<PasteTarget> captureFocusedPasteTarget(
      std::optional<AppCategory> appCategory, const std::optional<std::string>& appBundleID) = 0;
  virtual PasteOutcome paste(std::string_view text, const std::vector<ItalicSpan>& italicSpans,
                             std::optional<AppCategory> appCategory,
                             const std::optional<std::string>& appBundleID) = 0;
  virtual PasteOutcome pasteIntoCapturedTarget(std::string_view text,
                                               const std::vector<ItalicSpan>& italicSpans,
                                               std::optional<AppCategory> appCategory,
                                               const std::optional<std::string>& appBundleID,
                                               const std::optional<PasteTarget>& target,
                                               bool requireTarget) = 0;
};

// The synthetic paste and copy keystrokes: the platform's shortcut for the category, sent
// with only its own modifiers held and marked as ours for the shortcut listener. Main thread.
class SyntheticKeystrokes {
 public:
  virtual ~SyntheticKeystrokes() = default;
  // True when every key event was created and sent.
  virtual bool postPaste(std::optional<AppCategory> appCategory) = 0;
  virtual bool postCopy(AppCategory appCategory) = 0;
};

// Brings the application with a process id, or one of its windows, to the front. Main thread.
class ApplicationActivation {
 public:
  virtual ~ApplicationActivation() = default;
  // False when no running application has the id, or it could not be activated.
  virtual bool activate(int32_t pid) = 0;
  // Asks for the top-level window with this id to take the keyboard; false when the desktop
  // lists no such window (it was closed).
  virtual bool activateWindow(int64_t windowID) = 0;
  // Whether the top-level window with this id has the keyboard now.
  virtual bool isWindowActive(int64_t windowID) = 0;
};

}  // namespace tavrin::insertion
