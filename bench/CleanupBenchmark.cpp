// The deterministic clean-up of one long dictation (sanitizer, span guard plan, both
// fast-path gates, paragraph smoothing) at 100, 1,000 and 10,000 words, reported as time
// per 1,000 words (equal figures mean linear cost); and the two hostile inputs that used
// to cost quadratic time: many one-word paragraphs for the smoother, and crafted
// near-addresses for the span guard.

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "cleanup/DeterministicFastPathV2.h"
#include "cleanup/DeterministicParagraphSmoother.h"
#include "cleanup/StructuredSpanGuard.h"
#include "cleanup/TranscriptSanitizer.h"
#include "cleanup/TrivialFastPath.h"

namespace {

using namespace tavrin::cleanup;

// Dictation-like prose with the things clean-up looks for: stutters, tags, spoken
// numbers and addresses, written addresses and paragraph breaks.
std::string transcript(int wordCount) {
  const char* const sentences[] = {
      "so we met the whole team on monday to go over the launch plan and the the schedule",
      "[MUSIC] my number is five five five one two three four and the office is at four oh seven main street",
      "please send the report to sky dot blue at example dot io before friday (laughs)",
      "the code is four four seven one and the ticket is ABCD-1234 in the tracker",
      "I think we should keep the design simple because the customers asked for fewer options",
      "and then we can look at https://example.com/docs for the rest of the details",
  };
  std::string text;
  int words = 0;
  for (int i = 0; words < wordCount; ++i) {
    std::string sentence = sentences[i % 6];
    for (char c : sentence) words += c == ' ' ? 1 : 0;
    ++words;
    text += sentence;
    text += (i % 4 == 3) ? ".\n\n" : ". ";
  }
  return text;
}

void BM_DeterministicCleanup(benchmark::State& state) {
  const auto wordCount = static_cast<int>(state.range(0));
  const std::string raw = transcript(wordCount);
  for (auto _ : state) {
    const std::string sanitized = TranscriptSanitizer::sanitize(raw);
    const StructuredSpanGuard::GuardResult guard = StructuredSpanGuard::apply(sanitized);
    const bool hasProtectedSpans = std::holds_alternative<StructuredSpanGuard::GuardPlan>(guard);
    benchmark::DoNotOptimize(TrivialFastPath::classify(sanitized, 0.95f, AppCategory::other, false));
    benchmark::DoNotOptimize(
        DeterministicFastPathV2::evaluate(sanitized, 0.95f, AppCategory::other, false, hasProtectedSpans));
    DeterministicParagraphSmoother::Input input;
    input.finalText = sanitized;
    input.llmUsed = true;
    benchmark::DoNotOptimize(DeterministicParagraphSmoother::smooth(input));
  }
  // Seconds per 1,000 words.
  state.counters["per1000Words"] = benchmark::Counter(
      wordCount / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DeterministicCleanup)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// `bytes` of text made of `piece` repeated.
std::string repeated(std::string_view piece, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

// Paragraphs of one short sentence each: every one is a merge candidate.
void BM_SmoothManyShortParagraphs(benchmark::State& state) {
  DeterministicParagraphSmoother::Input input;
  input.finalText = repeated("word.\n\n", static_cast<size_t>(state.range(0)));
  input.llmUsed = true;
  for (auto _ : state) benchmark::DoNotOptimize(DeterministicParagraphSmoother::smooth(input));
}

BENCHMARK(BM_SmoothManyShortParagraphs)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

// Text that looks like the start of an e-mail or web address at every word and never
// completes one.
void BM_GuardCraftedText(benchmark::State& state) {
  const auto half = static_cast<size_t>(state.range(0)) / 2;
  const std::string text = repeated("a-", half) + " " + repeated("www.-", half);
  for (auto _ : state) benchmark::DoNotOptimize(StructuredSpanGuard::apply(text));
}

BENCHMARK(BM_GuardCraftedText)->Arg(16'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

}  // namespace
