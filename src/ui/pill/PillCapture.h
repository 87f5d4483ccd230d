#pragma once
// The capture bar of a recording, a transcription and a silence warning: which pieces stand
// in its row from left to right, the "Ask" badge, and the heights of the live level bars.
// Pure functions; main executor.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ui/pill/PillLayout.h"

namespace tavrin::ui::pill {

enum class CapturePiece {
  glyph,          // the destination glyph
  glyphOrCancel,  // the glyph, the cancel button while hovered
  spacer,
  regularBars,
  compactBars,      // framed 27 wide, trailing
  spinner,          // 20 x 20
  spinnerTrailing,  // framed 27 wide, trailing
  mutedMic,
  mutedMicTrailing,
  barsOrStop,     // compact bars, the stop button while hovered
  spinnerOrStop,  // spinner, the stop button while hovered
  mutedMicOrStop,
  lockOrStop,  // the lock while `showLockIcon`, the stop button while hovered
  lockWhenSet,
  lock,
};

struct CaptureRow {
  std::vector<CapturePiece> pieces;
  bool askBadge = false;
  // A transcription's progress text in place of the pieces.
  std::optional<std::string> statusMessage;
  bool operator==(const CaptureRow&) const = default;
};

CaptureRow captureRow(const PillViewState& view, const PillInputs& inputs);

// The glyph at the left of a capture row.
enum class DestinationGlyph { appIcon, microphone, pillIcon };
DestinationGlyph destinationGlyph(const PillViewState& view, const PillInputs& inputs);

enum class LevelBarsStyle { regular, compact };
inline constexpr std::size_t kMaxLevelBars = 7;
struct LevelBarsFrame {
  std::size_t count = 0;
  std::array<double, kMaxLevelBars> heights{};
  std::array<double, kMaxLevelBars> opacities{};
};
inline constexpr double kLevelBarWidth = 3;
inline constexpr double kLevelBarSpacing = 2.9;
// The bars for `level` at `seconds` since 1970 (the wobble's clock).
LevelBarsFrame levelBars(LevelBarsStyle style, double level, double seconds);

}  // namespace tavrin::ui::pill
