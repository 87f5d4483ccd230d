#pragma once
// The card in which the user creates or edits a snippet: trigger phrase, aliases behind a
// switch, the text to insert, the validation line and Cancel / Save. It edits the draft it
// is given in place; the host validates, saves and closes. Escape in any input cancels.
// Main thread only.

#include <QCheckBox>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/design/ModalTextView.h"
#include "ui/library/EditorSheetParts.h"
#include "ui/library/SnippetEditing.h"

namespace tavrin::ui::library {

class SnippetEditorSheet : public QWidget {
 public:
  enum class Field { trigger, aliases, content };

  // `draft` must outlive the sheet; `validationMessage` is asked again after every edit.
  SnippetEditorSheet(SnippetEditorDraft& draft, std::function<std::optional<std::string>()> validationMessage,
                     std::function<void()> onCancel, std::function<void()> onSave, QWidget* parent = nullptr);

  // Shows the host's current message.
  void refreshValidation();

  PlaceholderField& triggerField() const { return *trigger_; }
  PlaceholderField& aliasesField() const { return *aliases_; }
  QWidget& aliasBlock() const { return *aliasBlock_; }
  QCheckBox& aliasesSwitch() const { return *switch_; }
  design::ModalTextView& contentView() const { return *content_; }
  bool contentPlaceholderShown() const { return contentPlaceholder_->isVisible(); }
  const EditorFooter& footer() const { return *footer_; }

 private:
  SnippetEditorDraft& draft_;
  std::function<std::optional<std::string>()> validationMessage_;
  PlaceholderField* trigger_;
  QCheckBox* switch_;
  QWidget* aliasBlock_;
  PlaceholderField* aliases_;
  design::ModalTextView* content_;
  QWidget* contentPlaceholder_;
  EditorFooter* footer_;
};

}  // namespace tavrin::ui::library
