// Sentence-mode throughput of the normaliser on a long text of mixed number phrases,
// reported in words per second.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "itn/Normalizer.h"
#include "itn/Text.h"

namespace {

constexpr std::size_t kWordCount = 10000;

// Ordinary words mixed with cardinals, ordinals, decimals, times, dates, money and measures.
std::string mixedNumberText() {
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
  for (std::size_t i = 0; words < kWordCount; ++i) {
    for (const auto word : tavrin::itn::splitWords(kPhrases[i % kPhrases.size()])) {
      if (words == kWordCount) break;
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

}  // namespace
