// What the answer card's text costs the main loop while an answer streams in: a 256 KiB
// answer of one Markdown paragraph (no blank line, so the block never closes) reaching the
// card in 512-byte steps, each step laid out as the card does. Reports the whole stream's
// time and its slowest step; the total must grow with the answer's length, no faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "ui/ask/AskContentView.h"
#include "ui/testing/QtTestApplication.h"

namespace {

using namespace tavrin;

// One paragraph of ordinary prose with inline styles, links and code, `bytes` long.
std::string oneParagraphAnswer(std::size_t bytes) {
  const std::string sentence =
      "The **warehouse** report for `Q3` lists the [quarterly figures](https://example.com/reports/q3) "
      "and the notes on shipping, returns and *stock levels* across every region. ";
  std::string text;
  while (text.size() < bytes) text += sentence;
  text.resize(bytes);
  return text;
}

void streamAnswer(benchmark::State& state, std::size_t bytes) {
  ui::testing::qtTestApplication();
  constexpr std::size_t kStep = 512;
  const std::string answer = oneParagraphAnswer(bytes);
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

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
    ui::ask::AskContentView view(word, backend::TavrinAskDraftKind::draft, 450, ui::ask::AskContentColors::pill());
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
