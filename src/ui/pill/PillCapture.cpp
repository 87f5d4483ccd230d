#include "ui/pill/PillCapture.h"

#include <algorithm>
#include <cmath>

namespace tavrin::ui::pill {

namespace {
using P = CapturePiece;

std::vector<P> recordingPieces(bool command, bool ptt) {
  if (command && ptt) return {P::glyph, P::spacer, P::compactBars};
  if (command) return {P::glyphOrCancel, P::spacer, P::barsOrStop};
  if (ptt) return {P::glyph, P::spacer, P::regularBars};
  return {P::glyphOrCancel, P::spacer, P::regularBars, P::spacer, P::lockOrStop};
}

std::vector<P> armingPieces(bool command, bool ptt) {
  if (command && ptt) return {P::glyph, P::spacer, P::spinnerTrailing};
  if (command) return {P::glyphOrCancel, P::spacer, P::spinnerOrStop};
  if (ptt) return {P::glyph, P::spacer, P::spinner};
  return {P::glyph, P::spacer, P::spinner, P::spacer, P::lockWhenSet};
}

std::vector<P> transcribingPieces(bool command, bool ptt) {
  if (command) return {P::glyph, P::spacer, P::spinnerTrailing};
  if (ptt) return {P::glyph, P::spacer, P::spinner};
  return {P::glyph, P::spacer, P::spinner, P::spacer, P::lock};
}

std::vector<P> silencePieces(bool command, bool ptt) {
  if (command && ptt) return {P::glyph, P::spacer, P::mutedMicTrailing};
  if (command) return {P::glyphOrCancel, P::spacer, P::mutedMicOrStop};
  if (ptt) return {P::glyph, P::spacer, P::mutedMic};
  return {P::glyphOrCancel, P::spacer, P::mutedMic, P::spacer, P::lockOrStop};
}

double clamped(double value, double low, double high) { return std::min(std::max(value, low), high); }

constexpr std::array<double, 7> kRegularOpacities{0.2, 0.4, 0.7, 1.0, 0.7, 0.4, 0.2};
constexpr std::array<double, 5> kCompactOpacities{0.4, 0.7, 1.0, 0.7, 0.4};
const std::array<double, 7> kRegularPhases{0, 0.4, 0.8, 1.2, 1.6, 2.0, 2.4};
}  // namespace

CaptureRow captureRow(const PillViewState& view, const PillInputs& inputs) {
  const bool command = captureIsCommandMode(view, inputs);
  CaptureRow row;
  switch (view.renderedState) {
    case DisplayState::recording:
      if (inputs.state == app::State::recording &&
          inputs.recordingStartupState == app::RecordingStartupState::arming)
        row.pieces = armingPieces(command, view.recordingIsPTT);
      else
        row.pieces = recordingPieces(command, view.recordingIsPTT);
      break;
    case DisplayState::transcribing:
      if (inputs.transcribingStatusMessage) {
        row.statusMessage = inputs.transcribingStatusMessage;
        return row;
      }
      row.pieces = transcribingPieces(command, view.pttTranscribing);
      break;
    case DisplayState::silenceWarning:
      row.pieces = silencePieces(command, view.recordingIsPTT);
      break;
    default:
      return row;
  }
  row.askBadge = command;
  return row;
}

DestinationGlyph destinationGlyph(const PillViewState& view, const PillInputs& inputs) {
  if (captureAppIcon(view, inputs)) return DestinationGlyph::appIcon;
  if (isIconSharingState(view.renderedState) || inputs.state == app::State::recording)
    return DestinationGlyph::microphone;
  return DestinationGlyph::pillIcon;
}

LevelBarsFrame levelBars(LevelBarsStyle style, double level, double seconds) {
  LevelBarsFrame frame;
  const bool wobbles = level >= 0.05;
  if (style == LevelBarsStyle::regular) {
    frame.count = 7;
    for (std::size_t i = 0; i < 7; ++i) {
      const double distance = std::abs(static_cast<double>(i) - 3.0);
      const double shape = 0.2 + 0.8 * (1 - std::pow(distance / 3.0, 0.82));
      double height = clamped(3 + 14.4 * std::pow(level, 0.82) * shape, 3, 17.4);
      if (wobbles) {
        const double wobble = (1 - 0.1 * distance) * 0.15 * std::sin(8 * seconds + kRegularPhases[i]);
        height = clamped(height * (1 + wobble), 3, 17.4);
      }
      frame.heights[i] = height;
      frame.opacities[i] = kRegularOpacities[i];
    }
  } else {
    frame.count = 5;
    for (std::size_t i = 0; i < 5; ++i) {
      const double distance = std::abs(static_cast<double>(i) - 2.0);
      double height = clamped(4.83 + 1.97 * std::pow(level, 0.9) * (1 - 0.125 * distance), 4.83, 6.8);
      if (wobbles)
        height =
            clamped(height * (1 + 0.09 * std::sin(7 * seconds + 0.45 * static_cast<double>(i))), 4.83, 6.8);
      frame.heights[i] = height;
      frame.opacities[i] = kCompactOpacities[i];
    }
  }
  return frame;
}

}  // namespace tavrin::ui::pill
