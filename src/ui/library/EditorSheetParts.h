#pragma once
// Pieces the dashboard's editor cards share: the card itself (459 pixels wide, sheet
// background, hairline outline, radius 20, padding 20, spacing 24), its title block, a
// labelled field row on the row fill, the placeholder shown while a text is blank, and the
// footer with the validation line and Cancel / Save. Main thread only.

#include <QBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/design/AppCard.h"
#include "ui/design/AppText.h"
#include "ui/design/DashboardModalTextField.h"

namespace tavrin::ui::library {

// The card with its header; returns the column to add the fields group and footer to.
design::AppCard* makeEditorCard(const QString& title, const QString& subtitle, QVBoxLayout** column);

// A single-line field with a placeholder that shows while the text is blank; `onChanged` hears
// every change of its text.
class PlaceholderField : public QWidget {
 public:
  PlaceholderField(const QString& text, const QString& placeholder, Qt::Alignment alignment,
                   std::function<void(const QString&)> onChanged, std::function<void()> onCancel,
                   QWidget* parent = nullptr);

  design::DashboardModalTextField& field() const { return *field_; }
  bool placeholderShown() const { return placeholder_->isVisible(); }

 private:
  design::DashboardModalTextField* field_;
  design::AppText* placeholder_;
};

// A 44-pixel row on the row fill: the 106-pixel label and `content`.
QWidget* makeLabelledRow(const QString& label, QWidget* content);

// The validation line (hidden while there is no message) above Cancel and Save; Escape
// anywhere in `parent` (the card) cancels. Return in a single-line field saves (the sheets
// connect it), while the multi-line text keeps Return for new lines.
class EditorFooter : public QWidget {
 public:
  EditorFooter(std::function<void()> onCancel, std::function<void()> onSave, QWidget* parent = nullptr);

  void setMessage(const std::optional<std::string>& message);
  const design::AppText& message() const { return *message_; }

 private:
  design::AppText* message_;
};

// Adds `fields` and the footer to the card's column; Return in any of `fields` saves, and the
// first of them asks for the keyboard focus.
EditorFooter* finishEditorCard(QWidget& card, QVBoxLayout& column, QLayout* fieldsLayout,
                               std::initializer_list<PlaceholderField*> fields,
                               const std::function<void()>& onCancel, const std::function<void()>& onSave);

bool isBlankText(const QString& text);

}  // namespace tavrin::ui::library
