// A screen reader asking where a range of a multi-line text lies: the Snippets editor holding the
// longest text a field accepts (32,767 characters), asked over the accessibility bus for the
// rectangle of all of it, as mixed scripts over many short lines and as one Latin paragraph; and
// one pasted Latin paragraph of 32,768 to 524,288 characters, whose time grows as its length.
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QList>
#include <QString>
#include <QVariant>

#include "platform/atspi/QtAtspiTextAnswers.h"
#include "ui/design/ModalTextView.h"
#include "ui/testing/QtTestApplication.h"

namespace {

constexpr qsizetype kLongestText = 32767;

QString filledWith(const QString& piece, qsizetype length) {
  QString text;
  while (text.size() + piece.size() <= length) text += piece;
  return text + QString(length - text.size(), u'x');
}

// The whole range of the Snippets editor holding `text`.
void rangeExtentsOfAll(benchmark::State& state, const QString& text) {
  tavrin::ui::testing::qtTestApplication();
  tavrin::ui::design::ModalTextView editor(text, {});
  editor.resize(480, 320);
  editor.show();
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&editor);
  const int count = element->textInterface()->characterCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(tavrin::platform::answerAtspiTextCall(element, "org.a11y.atspi.Text",
                                                                   "GetRangeExtents", {0, count, 0}));
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_MultiLineRangeExtents(benchmark::State& state, const char* piece) {
  rangeExtentsOfAll(state, filledWith(QString::fromUtf8(piece), kLongestText));
}
BENCHMARK_CAPTURE(
    BM_MultiLineRangeExtents, MixedScriptLines,
    "Hello, world. \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd! \u0645\u0631\u062d\u0628\u0627 "
    "\u0628\u0627\u0644\u0639\u0627\u0644\u0645\u061f \u4f60\u597d\u4e16\u754c\u3002 cafe\u0301\n")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MultiLineRangeExtents, OneLatinParagraph,
                  "The quick brown fox jumps over the lazy dog. ")
    ->Unit(benchmark::kMillisecond);

void BM_OneLongParagraphRangeExtents(benchmark::State& state) {
  rangeExtentsOfAll(
      state, filledWith(QStringLiteral("The quick brown fox jumps over the lazy dog. "), state.range(0)));
}
BENCHMARK(BM_OneLongParagraphRangeExtents)
    ->Arg(32768)
    ->Arg(131072)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond);

}  // namespace
