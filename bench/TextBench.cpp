// How fast the text helpers are on a dictation-sized transcript: clean-up, inverse text
// normalisation and snippets run many patterns and character counts on every dictation.
#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tavrin::foundation;

std::string transcript() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text +=
        "So um the caf\xC3\xA9 meeting [MUSIC] is at 10 o'clock, new paragraph send it to J\xC3\xBCrgen "
        "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD. ";
  }
  return text;
}

void FindAllCompiledOnce(benchmark::State& state) {
  const std::string text = transcript();
  const Regex regex(R"(\b(?:new|next)\s+paragraph\b)", {.caseInsensitive = true});
  for (auto _ : state) benchmark::DoNotOptimize(regex.findAll(text));
}
BENCHMARK(FindAllCompiledOnce);

void CompileFromCacheAndFindAll(benchmark::State& state) {
  const std::string text = transcript();
  for (auto _ : state) {
    const auto regex = Regex::compile(R"(\s*\[([A-Z_]+)\]\s*)");
    benchmark::DoNotOptimize(regex->findAll(text));
  }
}
BENCHMARK(CompileFromCacheAndFindAll);

void ReplaceAllWithTemplate(benchmark::State& state) {
  const std::string text = transcript();
  const Regex regex(R"(([a-z0-9])([A-Z]))");
  for (auto _ : state) benchmark::DoNotOptimize(regex.replaceAll(text, "$1 $2"));
}
BENCHMARK(ReplaceAllWithTemplate);

void CountGraphemes(benchmark::State& state) {
  const std::string text = transcript();
  for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(text));
}
BENCHMARK(CountGraphemes);

void FoldingKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(foldingKey("J\xC3\xBCrgen's Caf\xC3\xA9 Cr\xC3\xA8me"));
}
BENCHMARK(FoldingKey);

}  // namespace
