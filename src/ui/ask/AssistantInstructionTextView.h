#pragma once
// The multi-line plain-text area of the instruction editor: pasted text loses its styling,
// nothing is substituted, undo works, the vertical scroll bar shows only when the text
// overflows by more than 2 px, and every user edit, typed or put in through the accessibility
// interface, is cut to its first 8,000 characters (the caret kept within the cut text, counted
// in UTF-16 units; one undo takes back the edit with its cut) before it is handed on. Text set
// by the host is shown as given. Main thread only.

#include <QPlainTextEdit>
#include <functional>

namespace tavrin::ui::ask {

class AssistantInstructionTextView : public QPlainTextEdit {
 public:
  static constexpr int kMaxCharacters = 8000;

  AssistantInstructionTextView(const QString& text, int textInset, QWidget* parent = nullptr);

  // Shows the host's text when it differs from what is shown; reports nothing.
  void setBoundText(const QString& text);
  // Called with the whole text after every user edit.
  void onEdited(std::function<void(const QString&)> handler) { onEdited_ = std::move(handler); }
  // Shows the vertical scroll bar exactly when the laid-out text overflows by more than 2 px.
  void updateScrollerVisibility();

 protected:
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void handleEdit();

  std::function<void(const QString&)> onEdited_;
  bool settingFromHost_ = false;
};

// The text's first `maxCharacters` user-perceived characters.
QString firstCharacters(const QString& text, int maxCharacters);
int characterCount(const QString& text);

}  // namespace tavrin::ui::ask
