// Speech synthesis's own work beside the model calls: the synthesizer's loop per
// generated frame on fake models that do no work (the 8 MB cache passes between calls
// without copies, so its size must not show), the best-path search over a
// 50-token chunk, chunking a 2,000-word text, and post-processing a minute of audio.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/AudioPostProcessor.h"
#include "speech/synthesis/PocketTtsSynthesizer.h"
#include "speech/synthesis/TextChunking.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisRepository.h"

namespace {

namespace fs = std::filesystem;
using namespace vocalframe;
using namespace vocalframe::synthesis;

const fs::path& benchCache() {
  static const fs::path cache = [] {
    const fs::path folder = fs::temp_directory_path() / "tavrin-synthesis-bench";
    fs::remove_all(folder);
    testing::writeFakeSynthesisRepository(folder / "Models" / "pocket-tts");
    return folder;
  }();
  return cache;
}

void SynthesizerLoopPerFrame(benchmark::State& state) {
  foundation::FakeModelRuntime runtime;
  testing::FakeSynthesisScript script;
  script.copyCaches = false;
  testing::FakeSynthesisModels fakes(runtime, benchCache() / "Models" / "pocket-tts", script);
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads(hub, [](auto) {});
  PocketTtsModelStore store({runtime, downloads}, benchCache());
  store.loadIfNeeded();
  const PocketTtsVoiceData voice{std::vector<float>(1024, 0.1f), 1};
  std::string words = "a";
  for (int i = 1; i < 30; ++i) words += " a";
  int frames = 0;
  for (auto _ : state) {
    // Thirty words and no end of speech: the whole budget of 400 frames, so the call's
    // own set-up (the caches' allocation among it) weighs little per frame.
    frames += PocketTtsSynthesizer::synthesizeWithVoiceData(&store, words, voice, 0.7f, 1, false).frameCount;
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(SynthesizerLoopPerFrame)->Unit(benchmark::kMillisecond);

std::string randomWords(std::size_t count) {
  std::mt19937 random(7);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (!text.empty()) text += (i % 12 == 11) ? ". " : (i % 5 == 4 ? ", " : " ");
    const std::size_t length = 2 + random() % 8;
    for (std::size_t k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 26);
  }
  return text + ".";
}

const SentencePieceTokenizer& tokenizer() {
  static const SentencePieceTokenizer instance(testing::characterTokenizerModel());
  return instance;
}

void ViterbiFiftyTokenChunk(benchmark::State& state) {
  const std::string chunk = SentencePieceTokenizer::normalized(randomWords(200).substr(0, 49));
  for (auto _ : state) benchmark::DoNotOptimize(tokenizer().viterbiEncode(chunk));
}
BENCHMARK(ViterbiFiftyTokenChunk);

void ChunkTwoThousandWords(benchmark::State& state) {
  const std::string text = randomWords(2000);
  for (auto _ : state) benchmark::DoNotOptimize(PocketTtsSynthesizer::chunkText(text, tokenizer(), 50));
}
BENCHMARK(ChunkTwoThousandWords)->Unit(benchmark::kMillisecond);

void PostProcessMinute(benchmark::State& state) {
  std::vector<float> samples(24000 * 60);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  for (float& s : samples) s = value(random);
  for (auto _ : state) {
    std::vector<float> work = samples;
    AudioPostProcessor::process(work, 24000, -3.0f, false);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(PostProcessMinute)->Unit(benchmark::kMillisecond);

}  // namespace
