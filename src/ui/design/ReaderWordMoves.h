#pragma once
// A text field's caret moves by the words that a screen reader reads in it, in every script:
// Ctrl+Left and Ctrl+Right (with Shift to select), Ctrl+Backspace and Ctrl+Delete stop where the
// toolkit's own finder stops and at every word read on the way (foundation/ReaderWords.h), so
// Latin text moves as the toolkit moves it and Chinese, Japanese and Thai move word by word; a
// double-click selects ICU's word there. The selection they make becomes the desktop's primary
// selection (its middle-click paste) as the toolkit's own selections do. A field whose text is
// hidden (a password) or masked moves as the toolkit moves it, telling nothing of its words. Main
// thread only.

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

namespace tavrin::ui::design {

// For as long as the field lives.
void moveByReaderWords(QLineEdit& field);
void moveByReaderWords(QPlainTextEdit& editor);
void moveByReaderWords(QTextEdit& editor);

}  // namespace tavrin::ui::design
