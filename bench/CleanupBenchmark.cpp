// The deterministic clean-up of one long dictation (sanitizer, span guard plan, both
// fast-path gates, paragraph smoothing), reported as time per 1,000 words.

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

constexpr int kWords = 2000;

// Dictation-like prose with the things clean-up looks for: stutters, tags, spoken
// numbers and addresses, written addresses and paragraph breaks.
std::string transcript() {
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
  for (int i = 0; words < kWords; ++i) {
    std::string sentence = sentences[i % 6];
    for (char c : sentence) words += c == ' ' ? 1 : 0;
    ++words;
    text += sentence;
    text += (i % 4 == 3) ? ".\n\n" : ". ";
  }
  return text;
}

void BM_DeterministicCleanup(benchmark::State& state) {
  const std::string raw = transcript();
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
      kWords / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DeterministicCleanup)->Unit(benchmark::kMillisecond);

}  // namespace
