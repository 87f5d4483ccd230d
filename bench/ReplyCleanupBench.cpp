// Cleaning a language model's reply: an ordinary reply with a reasoning block, and the
// hostile reply of a looping reasoning model (opening tags and no closing one), which
// must cost time linear in its length.

#include <benchmark/benchmark.h>

#include <string>

#include "formatting/LLMPostProcessor.h"

namespace {

using tavrin::formatting::LLMPostProcessor;

void BM_CleanOrdinaryReply(benchmark::State& state) {
  const std::string reply =
      "<think>The user wants the transcript tidied; keep the words.</think>\n"
      "So we met the whole team on Monday to go over the launch plan and the schedule.";
  for (auto _ : state) benchmark::DoNotOptimize(LLMPostProcessor::cleanResponse(reply));
}

BENCHMARK(BM_CleanOrdinaryReply);

void BM_CleanRepeatedOpeningTags(benchmark::State& state) {
  std::string reply = "Done.";
  while (reply.size() < static_cast<size_t>(state.range(0))) reply += "<think>";
  for (auto _ : state) benchmark::DoNotOptimize(LLMPostProcessor::cleanResponse(reply));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_CleanRepeatedOpeningTags)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
