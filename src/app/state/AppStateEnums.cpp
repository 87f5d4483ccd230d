#include "app/state/AppStateEnums.h"

namespace tavrin::app {

std::string_view defaultsKey(AssistantInstructionSlot slot) { return ask::slotInfo(slot).defaultsKey; }

std::optional<CommandModeModelSource> commandModeModelSourceFromStoredValue(std::string_view text) {
  if (text == "commandSpecific" || text == "defaultModel" || text == "sharedFormatting")
    return CommandModeModelSource::commandSpecific;
  return std::nullopt;
}

CaptureRouteResolutionError::CaptureRouteResolutionError(Kind kind, std::optional<std::string> deviceName)
    : std::runtime_error(kind == Kind::noInputDevice ? "No input device"
                                                     : "Intended input device unavailable"),
      kind_(kind),
      deviceName_(std::move(deviceName)) {}

CaptureRouteResolutionError CaptureRouteResolutionError::intendedDeviceUnavailable(
    std::optional<std::string> deviceName) {
  return {Kind::intendedDeviceUnavailable, std::move(deviceName)};
}

CaptureRouteResolutionError CaptureRouteResolutionError::noInputDevice() { return {Kind::noInputDevice, {}}; }

std::string_view screenContextDiagnosticName(ScreenContextAccessStatus status) {
  switch (status) {
    case ScreenContextAccessStatus::available:
      return "available";
    case ScreenContextAccessStatus::waitingForSettings:
      return "waiting_for_settings";
    case ScreenContextAccessStatus::notSetUp:
      break;
  }
  return "not_set_up";
}

}  // namespace tavrin::app

tavrin::app::CommandModeModelSource
tavrin::foundation::JsonCoder<tavrin::app::CommandModeModelSource>::decode(const Json& json,
                                                                           JsonDecoder& decoder) {
  const std::string& text = decoder.expectString(json);
  if (auto source = tavrin::app::commandModeModelSourceFromStoredValue(text)) return *source;
  decoder.fail(JsonDecodingErrorCode::invalidValue, "Unsupported CommandModeModelSource value: " + text);
}
