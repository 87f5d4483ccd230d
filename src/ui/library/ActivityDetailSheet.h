#pragma once
// One activity entry in full: its title, its source and relative date, and in a scrolling
// column its request, selected text, result and versions, uncut and selectable. "Done" or
// Escape runs `onDismiss`. It shows the copy of the entry it was given, whatever happens to
// the history meanwhile. Main thread only.

#include <QTextBrowser>
#include <QWidget>
#include <functional>

#include "ui/library/ActivityDateTexts.h"
#include "ui/library/ActivityEntryTexts.h"

namespace tavrin::ui::library {

// One block of a shown text and how it is set.
struct ActivityTextBlock {
  enum class Style { plain, heading, code, quote };
  std::string text;
  Style style = Style::plain;
  bool operator==(const ActivityTextBlock&) const = default;
};

// The blocks of a shown text: an answer's blocks made plain (headings, code and quotes keep
// their look), a draft or a text without kind as one plain block as written.
std::vector<ActivityTextBlock> activityRichText(const std::string& text,
                                                std::optional<backend::TavrinAskDraftKind> kind);

// Read-only text that can be selected and copied, as tall as its text at its width; blocks are
// separated by a blank line.
class SelectableText : public QTextBrowser {
 public:
  SelectableText(const std::vector<ActivityTextBlock>& blocks, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class ActivityDetailSheet : public QWidget {
 public:
  ActivityDetailSheet(TranscriptionEntry entry, const ActivityDateTexts& dates,
                      std::function<void()> onDismiss, QWidget* parent = nullptr);

  const TranscriptionEntry& entry() const { return entry_; }
  QSize sizeHint() const override { return {620 + 48, 560 + 48}; }

 protected:
  // Escape from anywhere in the sheet, as the Done button's keyboard shortcut.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TranscriptionEntry entry_;
  std::function<void()> onDismiss_;
};

}  // namespace tavrin::ui::library
