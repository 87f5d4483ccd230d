#pragma once
// One line of the activity list: the entry's clock time and a short preview of what it
// holds (a dictation's text, or an Ask turn's selection, request and result), "View full"
// when a preview was cut, and, while the pointer is over the row, a copy button (a tick for
// 1.5 s after copying) and a delete button. A click elsewhere on the row runs `onTap`.
// Main thread only.

#include <functional>

#include "insertion/Pasteboard.h"
#include "runtime/Executor.h"
#include "ui/design/AppIconButton.h"
#include "ui/library/ActivityDateTexts.h"
#include "ui/library/ActivityEntryTexts.h"
#include "ui/library/HoverActionsRow.h"

namespace tavrin::ui::library {

// What every row of one page shares.
struct ActivityRowServices {
  const ActivityDateTexts& dates;
  // None without a display: rows then offer no copy.
  insertion::Pasteboard* pasteboard;
  // Runs the tick's reset.
  runtime::Executor& main;
};

class ActivityRow : public HoverActionsRow {
 public:
  ActivityRow(TranscriptionEntry entry, const ActivityRowServices& services, std::function<void()> onDelete,
              std::function<void()> onTap, QWidget* parent = nullptr);
  ~ActivityRow() override;

  const TranscriptionEntry& entry() const { return entry_; }
  bool copied() const { return copied_; }
  // None when the entry keeps no text to copy (or there is no clipboard).
  design::AppIconButton* copyButton() const { return copy_; }
  design::AppIconButton& deleteButton() const { return *delete_; }
  // Puts `text` on the clipboard as plain text and shows the tick for 1.5 s.
  void copyResult(const std::string& text);

 private:
  QWidget* makePreview(const ActivityRowPreviewContent& preview);

  TranscriptionEntry entry_;
  const ActivityRowServices& services_;
  design::AppIconButton* copy_ = nullptr;
  design::AppIconButton* delete_ = nullptr;
  bool copied_ = false;
  // Tells pending tick resets that the row is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::ui::library
