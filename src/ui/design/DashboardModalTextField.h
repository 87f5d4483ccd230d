#pragma once
// The dashboard's single-line text input: no frame or background, 13-pixel medium text in the
// label colour, the given alignment. Every change of its text is reported at once, whoever made
// it: a key, a paste, an input method or the accessibility interface (the app's own dictation
// among them); Escape runs `onCancel` and goes no further; a focus request is honoured on the
// next turn of the event loop; the caret moves by the words a screen reader reads
// (ReaderWordMoves.h). Main thread only.

#include <QLineEdit>
#include <functional>

namespace tavrin::ui::design {

class DashboardModalTextField : public QLineEdit {
 public:
  DashboardModalTextField(const QString& text, Qt::Alignment alignment, std::function<void()> onCancel,
                          QWidget* parent = nullptr);

  void onTextChanged(std::function<void(const QString&)> handler) { onChanged_ = std::move(handler); }
  // Takes the keyboard focus on the next loop turn (when it is in a window by then).
  void requestFocus();
  bool hasPendingFocusRequest() const { return focusRequested_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  std::function<void()> onCancel_;
  std::function<void(const QString&)> onChanged_;
  bool focusRequested_ = false;
};

}  // namespace tavrin::ui::design
