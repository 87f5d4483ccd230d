#pragma once
// The clipboard side of a paste: snapshot of what the user had, the payload (plain
// text, optional HTML and RTF, and the transient marker clipboard managers honour), and
// a restore that only puts the snapshot back while the clipboard still holds our write.
// Main thread; the renderers are pure and run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/StyledText.h"
#include "insertion/Pasteboard.h"

namespace tavrin::insertion {

inline constexpr std::string_view kPlainTextType = "text/plain;charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html";
inline constexpr std::string_view kRtfType = "text/rtf";
// Clipboard managers keep an entry carrying this type (value "secret") out of their history.
inline constexpr std::string_view kTransientMarkerType = "x-kde-passwordManagerHint";
inline constexpr std::string_view kTransientMarkerValue = "secret";

struct ClipboardPayload {
  std::string plainText;
  std::optional<std::string> htmlData;
  std::optional<std::string> rtfData;

  // "plain", then ",html" and ",rtf" for the formats present.
  std::string formatSummary() const;
};

struct ClipboardSnapshot {
  std::vector<ClipboardItem> items;
};

struct ClipboardWriteReceipt {
  int64_t changeCountAtWrite = 0;
};

class ClipboardManager {
 public:
  explicit ClipboardManager(Pasteboard& pasteboard) : pasteboard_(pasteboard) {}

  ClipboardSnapshot snapshot();
  // None when the clipboard refused the payload; `previousContentsLost` then says whether
  // the user's content was already gone (see putBack).
  std::optional<ClipboardWriteReceipt> write(const ClipboardPayload& payload,
                                             bool* previousContentsLost = nullptr);
  // True when skipped because the clipboard changed after the write; false when put back.
  bool restore(const ClipboardSnapshot& snapshot, const ClipboardWriteReceipt& receipt);
  // Puts the snapshot back unconditionally, after a write that failed half way; true on success.
  bool putBack(const ClipboardSnapshot& snapshot);
  int64_t changeCount() { return pasteboard_.changeCount(); }
  // The clipboard's text, from the first item offering UTF-8 plain text.
  std::optional<std::string> plainText();

  // A complete UTF-8 HTML document; italic spans as <i>.
  static std::optional<std::string> htmlData(const cleanup::StyledText& text);
  // A complete RTF document; italic spans in the italic face, paragraphs and lines as breaks.
  static std::optional<std::string> rtfData(const cleanup::StyledText& text);
  // The text split at every run of two or more line feeds.
  static std::vector<std::string_view> paragraphs(std::string_view text);
  static std::string htmlParagraph(std::string_view paragraph);

 private:
  Pasteboard& pasteboard_;
};

}  // namespace tavrin::insertion
