// Sentence-mode throughput of the normaliser on a long text of mixed number phrases,
// reported in words per second, and the cost of a wide span bound, which stops at the
// longest span a tagger can use.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "itn/Normalizer.h"
#include "itn/Text.h"

namespace {

constexpr std::size_t kWordCount = 10000;
constexpr std::size_t kWideSpanWordCount = 2000;

// Ordinary words mixed with cardinals, ordinals, decimals, times, dates, money and measures.
std::string mixedNumberText(std::size_t wordCount = kWordCount) {
  static constexpr std::array<std::string_view, 12> kPhrases{
      "we paid five dollars and twenty cents for",
      "the meeting starts at seven thirty p m and",
      "about one million two hundred thousand people saw",
      "the twenty first of may nineteen ninety was",
      "she ran ten kilometers per hour on the",
      "roughly three point one four units of the",
      "his second attempt took forty five minutes while",
      "the temperature was minus ten degrees celsius and",
      "they counted two hundred thirty seven birds near",
      "prices rose five percent in the first quarter of twenty twenty three",
      "write to john at example dot com about",
      "nearly fifteen hundred dollars went to the",
  };
  std::string text;
  std::size_t words = 0;
  for (std::size_t i = 0; words < wordCount; ++i) {
    for (const auto word : tavrin::itn::splitWords(kPhrases[i % kPhrases.size()])) {
      if (words == wordCount) break;
      if (!text.empty()) text.push_back(' ');
      text.append(word);
      ++words;
    }
  }
  return text;
}

void BM_NormalizeSentenceWords(benchmark::State& state) {
  const std::string text = mixedNumberText();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::itn::normalizeSentence(text));
  state.counters["words_per_second"] =
      benchmark::Counter(static_cast<double>(kWordCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalizeSentenceWords)->Unit(benchmark::kMillisecond);

void BM_NormalizeSentenceWideSpan(benchmark::State& state) {
  const std::string text = mixedNumberText(kWideSpanWordCount);
  const auto maxSpan = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::itn::normalizeSentence(text, maxSpan));
}
BENCHMARK(BM_NormalizeSentenceWideSpan)
    ->ArgName("maxSpan")
    ->Arg(16)
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace
