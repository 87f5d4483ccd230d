// How long a server-controlled JSON body takes to read: the reader must stay linear in
// the body's size, whether it holds many small records or one object with many keys.
#include "foundation/Json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tavrin::foundation;

constexpr std::size_t kMiB = 1024 * 1024;

// An array of small records, as a listing endpoint answers.
std::string manyRecords(std::size_t bytes) {
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += R"({"id":")" + std::to_string(i) + R"(","term":"w\u00f6rd","weight":0.5,"tags":["a","b"]})";
  }
  return text + "]";
}

// One object with a new key per member.
std::string manyKeys(std::size_t bytes) {
  std::string text = "{";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

template <std::string (*Make)(std::size_t)>
void Parse(benchmark::State& state) {
  const std::string text = Make(static_cast<std::size_t>(state.range(0)) * kMiB);
  for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Parse<manyRecords>)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse<manyKeys>)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
