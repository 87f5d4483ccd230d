#pragma once
// The card body in which one standing instruction is written: a help text and a live
// character counter above a tall plain-text area with a placeholder. The host owns the text:
// it sets it with setText and hears every edit through onTextChanged. The counter shows the
// text's user-perceived characters and the host's maximum, grouped for the locale. Main
// thread only.

#include <QLabel>
#include <QWidget>
#include <functional>

#include "ui/ask/AssistantInstructionTextView.h"

namespace tavrin::ui::ask {

class AssistantInstructionEditor : public QWidget {
 public:
  AssistantInstructionEditor(const QString& description, const QString& placeholder, const QString& text,
                             int maxLength, QWidget* parent = nullptr);

  void setText(const QString& text);
  void onTextChanged(std::function<void(const QString&)> handler) { onTextChanged_ = std::move(handler); }

  AssistantInstructionTextView& textView() const { return *textView_; }
  QString counterText() const { return counter_->text(); }
  // The text area shows its placeholder exactly when it is empty.
  bool isPlaceholderShown() const { return textView_->document()->isEmpty(); }
  QString descriptionText() const { return description_->text(); }
  QString placeholderText() const { return textView_->placeholderText(); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh(const QString& text);
  void applyColors();

  QLabel* description_;
  QLabel* counter_;
  QWidget* area_;
  AssistantInstructionTextView* textView_;
  int maxLength_;
  std::function<void(const QString&)> onTextChanged_;
};

}  // namespace tavrin::ui::ask
