#include "app/state/CaptureIntent.h"

#include "foundation/JsonCoding.h"

namespace tavrin::app {

std::map<std::string, std::string> CaptureIntent::diagnosticsMetadata() const {
  auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  std::map<std::string, std::string> metadata{
      {"action", std::string(foundation::wireValue(action))},
      {"destination", std::string(foundation::wireValue(destination))},
      {"isCommandMode", flag(isCommandMode)},
      {"isAssistantFollowUp", flag(isAssistantFollowUp)},
      {"selectionStatus", std::string(foundation::wireValue(selectionStatus))},
      {"selectionSource", std::string(foundation::wireValue(selectionSource))},
  };
  if (dictationContext) metadata["appCategory"] = std::string(cleanup::rawValue(dictationContext->appCategory));
  return metadata;
}

}  // namespace tavrin::app
