#include "platform/atspi/AccessibleTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace tavrin::platform {
namespace {

QTextDocument* shownDocument(QObject* object) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return plain->document();
  if (auto* rich = qobject_cast<QTextEdit*>(object)) return rich->document();
  return nullptr;
}

}  // namespace

std::optional<std::vector<int>> accessibleTextLineStarts(QAccessibleInterface& element, int from, int to) {
  QTextDocument* document = shownDocument(element.object());
  if (!document) return std::nullopt;
  // A line before or after one of the blocks may be in the block next to it.
  QTextBlock first = document->findBlock(from);
  if (first.previous().isValid()) first = first.previous();
  QTextBlock last = document->findBlock(to);
  if (last.next().isValid()) last = last.next();
  std::vector<int> starts;
  bool inRange = false;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    starts.push_back(block.position());
    inRange = inRange || block == first;
    if (!inRange) continue;
    // The document's layout lays a block out when its bounds are asked for.
    document->documentLayout()->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    for (int line = 1; line < lines->lineCount(); ++line)
      starts.push_back(block.position() + lines->lineAt(line).textStart());
    if (block == last) inRange = false;
  }
  return starts;
}

}  // namespace tavrin::platform
