// What the answer card's text costs the main loop while an answer streams in: an answer of
// each shape whose open block never closes (one paragraph, one fenced code block, one bulleted
// list, one numbered list, one line of code without a break) reaching the card in 512-byte
// steps, each step laid out as the card does. Reports the whole stream's time and its slowest
// step; the total must grow with the answer's length, no faster (the cost per doubling is the
// ratio of one size's time to the half size's, about 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

enum class Shape { paragraph, code, bullets, numbers, longLine };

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
  }
  return {};
}

void streamAnswer(benchmark::State& state, const std::string& answer) {
  ui::testing::qtTestApplication();
  constexpr std::size_t kStep = 512;
  double slowest = 0;
  for (auto _ : state) {
    ui::ask::AskContentView view(std::string_view(answer).substr(0, kStep),
                                 backend::TavrinAskDraftKind::answer, 450, ui::ask::AskContentColors::pill());
    for (std::size_t end = 2 * kStep; end < answer.size() + kStep; end += kStep) {
      const auto start = std::chrono::steady_clock::now();
      view.update(std::string_view(answer).substr(0, std::min(end, answer.size())));
      slowest = std::max(
          slowest,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(view.height());
  }
  state.counters["slowest_step_ms"] = slowest;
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
