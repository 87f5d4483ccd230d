// A small application for desktop tests of text insertion: a line edit, a multi-line
// editor, a password field and a canvas that copies on Control+C. It writes what its fields hold to a report
// file on every change, can put HTML and plain text on the clipboard at start, can start with text (selected
// with --select-all) in the line edit, and with --terminal calls itself a terminal and pastes on
// Control+Shift+V as terminals do. For screenshot tests --title, --size WxH and --colour #RRGGBB give a
// window of that title and size that shows its line edit on that colour. --icon #RRGGBB names a window icon
// in two sizes: 16 px in black and 48 px in that colour.

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A drawing surface: no text on the accessibility bus, but Control+C copies its selection.
class CanvasArea final : public QWidget {
 public:
  CanvasArea() {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(60);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      QApplication::clipboard()->setText("canvas selection");
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

QString argument(const QStringList& arguments, const QString& name) {
  int at = arguments.indexOf(name);
  return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

}  // namespace

int main(int argc, char** argv) {
  bool terminal = false;
  for (int i = 1; i < argc; ++i) terminal |= QString(argv[i]) == "--terminal";
  QApplication::setApplicationName(terminal ? "alacritty" : "tavrin-fixture");
  QApplication app(argc, argv);
  const QStringList arguments = app.arguments();

  QWidget window;
  window.setWindowTitle(terminal ? "Fixture Terminal" : "Tavrin Fixture");
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit;
  line->setAccessibleName("line");
  auto* editor = new QPlainTextEdit;
  editor->setAccessibleName("editor");
  auto* password = new QLineEdit;
  password->setAccessibleName("password");
  password->setEchoMode(QLineEdit::Password);
  layout->addWidget(line);
  layout->addWidget(editor);
  layout->addWidget(password);
  auto* canvas = new CanvasArea;
  layout->addWidget(canvas);

  const QString reportPath = argument(arguments, "--report");
  auto report = [&] {
    if (reportPath.isEmpty()) return;
    QJsonObject fields{
        {"line", line->text()}, {"editor", editor->toPlainText()}, {"password", password->text()}};
    QFile file(reportPath + ".tmp");
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    file.close();
    QFile::remove(reportPath);
    QFile::rename(reportPath + ".tmp", reportPath);
  };
  QObject::connect(line, &QLineEdit::textChanged, report);
  QObject::connect(editor, &QPlainTextEdit::textChanged, report);
  QObject::connect(password, &QLineEdit::textChanged, report);

  if (terminal) {
    // Terminals paste on Control+Shift+V; plain Control+V would reach the shell.
    for (QWidget* field : {static_cast<QWidget*>(line), static_cast<QWidget*>(password)}) {
      auto* shortcut =
          new QShortcut(QKeySequence("Ctrl+Shift+V"), field, nullptr, nullptr, Qt::WidgetShortcut);
      QObject::connect(shortcut, &QShortcut::activated, [field] {
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->paste();
      });
    }
  }

  const QString html = argument(arguments, "--clipboard-html");
  const QString text = argument(arguments, "--clipboard-text");
  if (!html.isEmpty() || !text.isEmpty()) {
    auto* data = new QMimeData;
    if (!html.isEmpty()) data->setHtml(html);
    if (!text.isEmpty()) data->setText(text);
    QApplication::clipboard()->setMimeData(data);
  }

  const QString focus = argument(arguments, "--focus");
  line->setText(argument(arguments, "--line-text"));
  if (arguments.contains("--select-all")) line->selectAll();
  window.resize(480, 320);
  if (const QString title = argument(arguments, "--title"); !title.isEmpty()) window.setWindowTitle(title);
  if (const QStringList size = argument(arguments, "--size").split('x'); size.size() == 2)
    window.resize(size[0].toInt(), size[1].toInt());
  if (const QColor colour(argument(arguments, "--colour")); colour.isValid()) {
    // The line edit stays at the top, so the picture is not one flat colour.
    for (QWidget* child :
         {static_cast<QWidget*>(editor), static_cast<QWidget*>(password), static_cast<QWidget*>(canvas)})
      child->hide();
    layout->addStretch();
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colour);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
  }
  if (const QColor iconColour(argument(arguments, "--icon")); iconColour.isValid()) {
    QIcon icon;
    QPixmap small(16, 16);
    small.fill(Qt::black);
    QPixmap large(48, 48);
    large.fill(iconColour);
    icon.addPixmap(small);
    icon.addPixmap(large);
    window.setWindowIcon(icon);
  }
  window.show();
  QWidget* focused = focus == "editor"     ? static_cast<QWidget*>(editor)
                     : focus == "password" ? static_cast<QWidget*>(password)
                     : focus == "canvas"   ? static_cast<QWidget*>(canvas)
                                           : static_cast<QWidget*>(line);
  window.activateWindow();
  focused->setFocus();
  report();
  return app.exec();
}
