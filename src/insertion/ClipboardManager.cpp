#include "insertion/ClipboardManager.h"

namespace tavrin::insertion {

namespace {

ClipboardBytes bytesOf(std::string_view text) { return ClipboardBytes(text.begin(), text.end()); }

}  // namespace

std::string ClipboardPayload::formatSummary() const {
  std::string summary = "plain";
  if (htmlData) summary += ",html";
  if (rtfData) summary += ",rtf";
  return summary;
}

ClipboardSnapshot ClipboardManager::snapshot() {
  ClipboardSnapshot snapshot;
  for (auto& item : pasteboard_.readItems()) {
    if (!item.empty()) snapshot.items.push_back(std::move(item));
  }
  return snapshot;
}

std::optional<ClipboardWriteReceipt> ClipboardManager::write(const ClipboardPayload& payload,
                                                             bool* previousContentsLost) {
  ClipboardItem item{{std::string(kPlainTextType), bytesOf(payload.plainText)}};
  if (payload.htmlData) item.emplace_back(std::string(kHtmlType), bytesOf(*payload.htmlData));
  if (payload.rtfData) item.emplace_back(std::string(kRtfType), bytesOf(*payload.rtfData));
  item.emplace_back(std::string(kTransientMarkerType), bytesOf(kTransientMarkerValue));
  PasteboardWriteResult result = pasteboard_.writeItems({std::move(item)});
  if (previousContentsLost) *previousContentsLost = !result.changeCount && result.previousContentsLost;
  if (!result.changeCount) return std::nullopt;
  return ClipboardWriteReceipt{*result.changeCount};
}

bool ClipboardManager::restore(const ClipboardSnapshot& snapshot, const ClipboardWriteReceipt& receipt) {
  if (pasteboard_.changeCount() != receipt.changeCountAtWrite) return true;
  pasteboard_.writeItems(snapshot.items);
  return false;
}

std::optional<std::string> ClipboardManager::plainText() {
  for (const auto& item : pasteboard_.readItems()) {
    for (std::string_view type :
         {kPlainTextType, std::string_view("UTF8_STRING"), std::string_view("text/plain")}) {
      for (const auto& [itemType, data] : item) {
        if (itemType == type) return std::string(data.begin(), data.end());
      }
    }
  }
  return std::nullopt;
}

bool ClipboardManager::putBack(const ClipboardSnapshot& snapshot) {
  return pasteboard_.writeItems(snapshot.items).changeCount.has_value();
}

}  // namespace tavrin::insertion
