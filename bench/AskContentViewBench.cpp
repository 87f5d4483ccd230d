// What the answer card's text costs the main loop while an answer streams in: an answer of
// each shape whose open block never closes (one paragraph, one fenced code block, one bulleted
// list, one numbered list, one line of code without a break, a paragraph without spaces in
// Chinese, a URL, digits or table rules, a paragraph that opens markup early and never closes
// it, a right-to-left numbered list), answers of two long numbered lists and of many small
// lists, and a long bulleted list with a table at its end, reaching the card in 512-byte steps, each step
// laid out as the card does (known to extend the text shown). Reports the whole stream's time and its slowest
// step; the total must grow with the answer's length, no faster (the cost per doubling is the ratio of one
// size's time to the half size's, about 2), and no step may take longer than a frame (16 ms), however long
// the answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "ui/ask/AskContentView.h"
#include "ui/testing/QtTestApplication.h"

namespace {

using namespace tavrin;

const std::string kSentence =
    "The **warehouse** report for `Q3` lists the [quarterly figures](https://example.com/reports/q3) "
    "and the notes on shipping, returns and *stock levels* across every region. ";

// `head` then `unit` repeated, cut to `bytes`.
std::string repeatedTo(std::size_t bytes, const std::string& head, const std::string& unit) {
  std::string text = head;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

enum class Shape {
  paragraph,
  code,
  bullets,
  numbers,
  longLine,
  chinese,
  url,
  digits,
  tableRules,
  openStrong,
  openCode,
  openBracket,
  openUnderscore,
  shortNumbers,
  rightToLeftNumbers,
  letterNumbers,
  rightToLeftLetterNumbers,
  twoLetterLists,
  smallLists,
  lateTable,
};

std::string answerOf(Shape shape, std::size_t bytes) {
  switch (shape) {
    case Shape::paragraph:
      return repeatedTo(bytes, "", kSentence);
    case Shape::code:
      return repeatedTo(bytes, "```cpp\n", "for (const auto& row : report.rows()) total += row.amount();\n");
    case Shape::bullets:
      return repeatedTo(bytes, "", "- " + kSentence + "\n");
    case Shape::numbers: {
      std::string text;
      for (int i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ". " + kSentence + "\n";
      text.resize(bytes);
      return text;
    }
    case Shape::longLine:
      return repeatedTo(bytes, "```text\n", "0123456789abcdef");
    case Shape::chinese:
      return repeatedTo(
          bytes, "",
          "\u4ed3\u5e93\u62a5\u544a\u5217\u51fa\u4e86\u7b2c\u4e09\u5b63\u5ea6\u7684\u6570\u5b57\u3002");
    case Shape::url:
      return repeatedTo(bytes, "https://example.com/", "reports/q3/warehouse-figures/");
    case Shape::digits:
      return repeatedTo(bytes, "", "0123456789");
    case Shape::tableRules:
      return repeatedTo(bytes, "", "|---");
    case Shape::openStrong:
      return repeatedTo(bytes, "Start **", kSentence);
    case Shape::openCode:
      return repeatedTo(bytes, "Start `", kSentence);
    case Shape::openBracket:
      return repeatedTo(bytes, "Start [", kSentence);
    case Shape::openUnderscore:
      return repeatedTo(bytes, "Start _", kSentence);
    case Shape::shortNumbers: {
      std::string text;
      for (int i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ". Check the totals.\n";
      text.resize(bytes);
      return text;
    }
    case Shape::rightToLeftNumbers: {
      std::string text;
      for (int i = 1; text.size() < bytes; ++i)
        text += std::to_string(i) +
                ". \u05d3\u05d5\u05d7 \u05d4\u05de\u05d7\u05e1\u05df \u05dc\u05e8\u05d1\u05e2\u05d5\u05df "
                "\u05d4\u05e9\u05dc\u05d9\u05e9\u05d9 \u05de\u05e4\u05e8\u05d8 \u05d0\u05ea "
                "\u05d4\u05e0\u05ea\u05d5\u05e0\u05d9\u05dd\n";
      text.resize(bytes);
      return text;
    }
    case Shape::letterNumbers:
    case Shape::rightToLeftLetterNumbers: {
      const std::string letter = shape == Shape::letterNumbers ? "x" : "\u05d3";
      std::string text;
      for (int i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ". " + letter + "\n";
      text.resize(bytes);
      return text;
    }
    case Shape::twoLetterLists: {
      // The first list ends past item 100,000, the second goes on past item 10,000.
      std::string text;
      for (int i = 1; i <= 100'050; ++i) text += std::to_string(i) + ". x\n";
      text += "Between the lists.\n\n";
      for (int i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ". x\n";
      text.resize(bytes);
      return text;
    }
    case Shape::smallLists: {
      // Numbered items with a nested bullet each: every line a list of its own.
      std::string text;
      for (int i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ". Check.\n   - x\n";
      text.resize(bytes);
      return text;
    }
    case Shape::lateTable: {
      // Bullets to 4 KiB before the end, then a table: the answer turns to be shown as written.
      std::string text = repeatedTo(bytes - 4096, "", "- " + kSentence + "\n");
      text += "\n| Region | Total |\n|---|---|\n";
      return repeatedTo(bytes, text, "| North | 1,204 |\n");
    }
  }
  return {};
}

void streamAnswer(benchmark::State& state, const std::string& answer) {
  ui::testing::qtTestApplication();
  constexpr std::size_t kStep = 512;
  double slowest = 0;
  double slowestCpu = 0;
  for (auto _ : state) {
    ui::ask::AskContentView view(std::string_view(answer).substr(0, kStep),
                                 backend::TavrinAskDraftKind::answer, 450, ui::ask::AskContentColors::pill());
    const auto step = [&](auto&& update) {
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t startCpu = std::clock();
      update();
      slowestCpu = std::max(slowestCpu, 1000.0 * double(std::clock() - startCpu) / CLOCKS_PER_SEC);
      slowest = std::max(
          slowest,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    for (std::size_t end = 2 * kStep; end < answer.size() + kStep; end += kStep)
      step([&] { view.extend(std::string_view(answer).substr(0, std::min(end, answer.size()))); });
    // The steps the card's later paints give it to finish.
    while (!view.settled()) step([&] { view.settle(); });
    benchmark::DoNotOptimize(view.height());
  }
  // The processor time, which other work on the machine does not lengthen.
  state.counters["slowest_step_ms"] = slowest;
  state.counters["slowest_step_cpu_ms"] = slowestCpu;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}

void streamAnswer(benchmark::State& state, std::size_t bytes) {
  streamAnswer(state, answerOf(Shape::paragraph, bytes));
}

// Every shape at 64, 128 and 256 KiB: each doubling should cost about twice the time.
void BM_AnswerStreamByShape(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  streamAnswer(state, answerOf(shape, static_cast<std::size_t>(state.range(1)) * 1024));
}
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->ArgsProduct({{static_cast<int>(Shape::paragraph), static_cast<int>(Shape::code),
                    static_cast<int>(Shape::bullets), static_cast<int>(Shape::numbers),
                    static_cast<int>(Shape::longLine)},
                   {64, 128, 256}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Paragraphs without spaces and paragraphs that leave markup open, at 64 to 512 KiB: each
// doubling should cost about twice the time.
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->ArgsProduct({{static_cast<int>(Shape::chinese), static_cast<int>(Shape::url),
                    static_cast<int>(Shape::digits), static_cast<int>(Shape::tableRules),
                    static_cast<int>(Shape::openStrong), static_cast<int>(Shape::openCode),
                    static_cast<int>(Shape::openBracket), static_cast<int>(Shape::openUnderscore)},
                   {64, 128, 256, 512}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Long lists: bulleted and numbered ones to 512 KiB, and numbered ones past item 10,000 (short
// items reach it at about 230 KiB, right-to-left ones at about 780 KiB, long ones at about
// 1.7 MiB), where the number column widens. Their slowest step is the figure.
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->Args({static_cast<int>(Shape::bullets), 512})
    ->Args({static_cast<int>(Shape::numbers), 512})
    ->ArgsProduct({{static_cast<int>(Shape::shortNumbers)}, {64, 128, 256, 512}})
    ->ArgsProduct({{static_cast<int>(Shape::rightToLeftNumbers)}, {256, 1024}})
    ->Args({static_cast<int>(Shape::numbers), 2048})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Numbered lists of one-letter items past item 100,000 (at about 870 KiB, a right-to-left
// letter's at about 970 KiB), where the number column widens: no step may take a frame.
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->ArgsProduct(
        {{static_cast<int>(Shape::letterNumbers), static_cast<int>(Shape::rightToLeftLetterNumbers)}, {1024}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Two numbered lists in one answer, the second widening its number column at items 100 and 1,000
// while the first (past item 100,000) still moves its rows to its wider column, and again at item
// 10,000: each list's rows move, and no step may take a frame.
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->Args({static_cast<int>(Shape::twoLetterLists), 1024})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Small lists past 131,072 blocks (at about 1.4 MiB) and 262,144 (at about 2.8 MiB): no step may
// take a frame when the answer's blocks outgrow their room (when they moved, and each list's move
// allocated, the step past 131,072 blocks took 16-22 ms and the one past 262,144 27-29 ms).
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->ArgsProduct({{static_cast<int>(Shape::smallLists)}, {1536, 3072}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A table after a long bulleted list, at 160 KiB and 1.7 MiB: the answer turns to be shown as
// written at its end, and no step may take a frame (laid out whole in one step, the text as
// written took 121 ms of processor time at 160 KiB and 1.2 s at 1.7 MiB).
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->ArgsProduct({{static_cast<int>(Shape::lateTable)}, {160, 1740}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A fenced code block from 128 to 512 KiB: four times as long should cost about four times as much.
BENCHMARK(BM_AnswerStreamByShape)
    ->ArgNames({"shape", "KiB"})
    ->ArgsProduct({{static_cast<int>(Shape::code)}, {128, 512}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_AnswerStreamOneParagraph256KiB(benchmark::State& state) { streamAnswer(state, 256 * 1024); }
BENCHMARK(BM_AnswerStreamOneParagraph256KiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// 32 to 256 KiB: linear in the answer's length.
void BM_AnswerStreamByLength(benchmark::State& state) {
  streamAnswer(state, static_cast<std::size_t>(state.range(0)) * 1024);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnswerStreamByLength)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A word without breaks, laid out at once: it breaks inside, in time linear in its length.
void BM_LongWordWithoutBreaks(benchmark::State& state) {
  ui::testing::qtTestApplication();
  const std::string word(static_cast<std::size_t>(state.range(0)) * 1024, 'w');
  for (auto _ : state) {
    ui::ask::AskContentView view(word, backend::TavrinAskDraftKind::draft, 450,
                                 ui::ask::AskContentColors::pill());
    benchmark::DoNotOptimize(view.height());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongWordWithoutBreaks)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
