#pragma once
// The card in which the user adds a word to the dictionary or edits one: the word or phrase,
// an optional description, the validation line and Cancel / Save. It edits the draft it is
// given in place; the host validates, saves and closes. Main thread only.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/library/DictionaryEditing.h"
#include "ui/library/EditorSheetParts.h"

namespace tavrin::ui::library {

class DictionaryEntryEditorSheet : public QWidget {
 public:
  DictionaryEntryEditorSheet(DictionaryEntryEditorDraft& draft,
                             std::function<std::optional<std::string>()> validationMessage,
                             std::function<void()> onCancel, std::function<void()> onSave,
                             QWidget* parent = nullptr);

  void refreshValidation();
  PlaceholderField& termField() const { return *term_; }
  PlaceholderField& descriptionField() const { return *description_; }
  const EditorFooter& footer() const { return *footer_; }

 private:
  DictionaryEntryEditorDraft& draft_;
  std::function<std::optional<std::string>()> validationMessage_;
  PlaceholderField* term_;
  PlaceholderField* description_;
  EditorFooter* footer_;
};

}  // namespace tavrin::ui::library
