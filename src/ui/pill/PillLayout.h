#pragma once
// The pill's sizes, surface look and the root view's predicates, all from the drawn display
// state and the app state's values: widths and heights per state, the container around the
// pill, tint and opacity, which callout and layers show, the tooltip and the context menu.
// Pure functions; main executor.

#include <string>
#include <vector>

#include "ui/pill/PillInputs.h"
#include "ui/pill/PillViewState.h"

namespace tavrin::ui::pill {

inline constexpr double kCanvasSize = 494;
inline constexpr double kContainerMargin = 12;
inline constexpr double kErrorCardDefaultHeight = 178;
// The error card's longest pill: the canvas less the container's margin; a longer body scrolls.
inline constexpr double kErrorCardMaxHeight = kCanvasSize - kContainerMargin;

inline constexpr double kCaptureRowHeight = 56;

double pillWidth(DisplayState state);
// The pill height of `state`, with the preview rule read from the app state. A transcribing
// row whose message wraps takes the measured height (never less than the row's own).
double pillHeight(DisplayState state, const PillInputs& inputs, std::optional<double> pillErrorMeasuredHeight,
                  std::optional<double> statusRowMeasuredHeight = std::nullopt);
double surfaceHeight(DisplayState state, std::optional<double> pillErrorMeasuredHeight,
                     std::optional<double> statusRowMeasuredHeight = std::nullopt);
double cornerRadius(DisplayState state);

// A recording or transcription shown while the app still records and a preview exists.
bool livePreviewFits(DisplayState state, const PillInputs& inputs);
bool showsLivePreview(const PillViewState& view, const PillInputs& inputs);

enum class SurfaceTint { background, warning, error, clear };
SurfaceTint surfaceTint(DisplayState state);
double surfaceOpacity(const PillViewState& view, const PillInputs& inputs);

bool isIdleHoverHintShown(const PillViewState& view, const PillInputs& inputs);
bool durationCardActive(const PillInputs& inputs);
bool showsCalloutCard(const PillViewState& view, const PillInputs& inputs);
bool isPillHidden(const PillViewState& view, const PillInputs& inputs);
bool showsHoverControls(const PillViewState& view);
bool isCommandDetectedWhileRecording(const PillInputs& inputs);
// A spoken command was detected during a dictation that shows no live transcript.
bool commandNotchCondition(const PillViewState& view, const PillInputs& inputs);

// The capture snapshot while a capture state is drawn, else the live values.
std::shared_ptr<const PillAppIcon> captureAppIcon(const PillViewState& view, const PillInputs& inputs);
bool captureIsCommandMode(const PillViewState& view, const PillInputs& inputs);
// Takes the capture snapshot from the app state.
void refreshCapturePresentation(PillViewState& view, const PillInputs& inputs);

std::string pillHelpText(const PillInputs& inputs);

struct PillMenuItem {
  enum class Kind { hide, copyLastDictation, divider, quit };
  Kind kind;
  std::string title;
  std::string preview;  // the copy item's one-line preview
};
// The resting pill's context menu; empty in every other state.
std::vector<PillMenuItem> pillContextMenu(DisplayState rendered, const PillInputs& inputs);
// The preview of a last dictation: line feeds as spaces, at most 60 characters and "…".
std::string lastDictationPreview(const std::string& text);

}  // namespace tavrin::ui::pill
