#pragma once
// The multi-line plain-text input of the dashboard's editors: every change of its text is
// reported at once, whoever made it (a key, a paste, an input method or the accessibility
// interface), pasting keeps only the plain text, Escape runs `onCancel` and goes no further, the
// vertical scroller is shown only when the text overflows the area by more than 2 pixels, a focus
// request is honoured on the next turn of the event loop, and the caret moves by the words a
// screen reader reads (ReaderWordMoves.h). Main thread only.

#include <QPlainTextEdit>
#include <functional>

namespace tavrin::ui::design {

class ModalTextView : public QPlainTextEdit {
 public:
  ModalTextView(const QString& text, std::function<void()> onCancel, QWidget* parent = nullptr);

  void onTextChanged(std::function<void(const QString&)> handler) { onChanged_ = std::move(handler); }
  void requestFocus();
  // Whether the text overflows its area by more than 2 pixels.
  bool overflows() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateScroller();

  std::function<void()> onCancel_;
  std::function<void(const QString&)> onChanged_;
};

}  // namespace tavrin::ui::design
