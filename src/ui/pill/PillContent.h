#pragma once
// What the pill draws inside its surface for each drawn display state: the resting glyph,
// the one-line status rows with their retry taps, the lone warning, the spinners and the
// notice texts; the capture states and the cards are described by their own files.
// Pure functions of the drawn state and the app state's values; main executor.

#include <optional>
#include <string>

#include "ui/pill/PillDisplayState.h"

namespace tavrin::ui::pill {

// The pill's named colours; the painter resolves them.
enum class PillColor { white, orange, red, green, accent, systemBlue };

// What a tap on a status row asks of the app state.
enum class RowTap { none, retryModelWarmup, retryFailedTranscription, retryAudio };

struct StatusRow {
  bool leadingSpinner = false;  // a small spinner in place of the icon
  std::string icon;             // symbol name; empty with the spinner
  PillColor iconColor = PillColor::white;
  double iconPointSize = 12;
  double iconOpacity = 0.9;
  bool iconSemibold = false;
  std::string text;
  std::optional<std::string> trailingText;  // "Retry" at the far end
  PillColor trailingColor = PillColor::accent;
  RowTap tap = RowTap::none;
  bool operator==(const StatusRow&) const = default;
};

struct StateContent {
  enum class Kind { restingGlyph, capture, statusRow, loneWarning, spinner, notice, answerCard, errorCard };
  Kind kind = Kind::restingGlyph;
  StatusRow row;     // statusRow
  std::string text;  // the notice's text, or the spinner's spoken label
  bool operator==(const StateContent&) const = default;
};

StateContent stateContent(DisplayState rendered, const PillInputs& inputs);

// The short texts of the two audio rows for the last capture failure.
std::string audioRouteChangedText(const std::optional<audio::AudioFailureReason>& reason);
std::string audioFailedText(const std::optional<audio::AudioFailureReason>& reason);

}  // namespace tavrin::ui::pill
