// Stateless helpers of the live-preview flows: joining preview texts.
#include "app/AppState.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

std::string AppState::joinLivePreviewTexts(std::string_view leading, std::string_view following) {
  const auto first = foundation::trimmed(leading);
  const auto second = foundation::trimmed(following);
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  std::string joined(first);
  joined += ' ';
  joined += second;
  return joined;
}

}  // namespace tavrin::app
