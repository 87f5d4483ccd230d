#include "speech/synthesis/PocketTtsSynthesizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "foundation/RandomSource.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioWAV.h"
#include "speech/synthesis/AudioPostProcessor.h"
#include "speech/synthesis/MimiDecoder.h"
#include "speech/synthesis/ModelSteps.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/PocketTtsVoiceCloner.h"
#include "speech/synthesis/SynthesisArrays.h"
#include "speech/synthesis/TextChunking.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

using Constants = PocketTtsConstants;
using foundation::MultiArray;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsSynthesizer");
  return instance;
}

std::string twoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t freshSeed() {
  std::uint64_t seed = 0;
  tavrin::foundation::SystemRandomSource::shared().fill(
      std::span(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed));
  return seed;
}

PocketTtsModelStore& requireStore(PocketTtsModelStore* store) {
  if (store == nullptr)
    throw PocketTTSException::processingFailed("PocketTtsSynthesizer requires a model store context.");
  return *store;
}

// Everything one call works with, taken from the store once.
struct Call {
  std::shared_ptr<const PocketTtsConstantsBundle> constants;
  PocketTtsModelStore::Model textConditioner, flowLmMain, flowLmFlow, mimiDecoder;
};

void takeModels(PocketTtsModelStore& store, Call& call) {
  call.textConditioner = store.textConditioner();
  call.flowLmMain = store.flowLmMain();
  call.flowLmFlow = store.flowLmFlow();
  call.mimiDecoder = store.mimiDecoder();
}

struct ChunkOutcome {
  std::optional<int> eosStep;
};

class Generation {
 public:
  Generation(const Call& call, const PocketTtsVoiceData& voice, float temperature, std::uint64_t seed)
      : call_(call), voice_(voice), temperature_(temperature), generator_(seed), mimi_(*call.mimiDecoder) {}

  ChunkOutcome chunk(const std::string& text, std::size_t index, std::size_t count) {
    const PreparedText prepared = prepareText(text);
    const std::string number = std::to_string(index);
    logger().info("Chunk " + number + "/" + std::to_string(count) + ": '" + prepared.text + "'");
    const std::vector<int> ids =
        prepared.text.empty()
            ? std::vector<int>{}
            : call_.constants->tokenizer->viterbiEncode(SentencePieceTokenizer::normalized(prepared.text));
    const auto chunkStart = std::chrono::steady_clock::now();
    const MultiArray embeddings = ids.empty() ? makeFloatArray({1, 0, Constants::modelDim})
                                              : conditionText(conditionerIds(ids), *call_.textConditioner);
    // Each chunk starts from a fresh state, fed the voice again.
    GraphState textModel(*call_.flowLmMain);
    prefill(voice_.audioPrompt, voice_.promptLength, embeddings, *call_.flowLmMain, textModel);
    logger().info("Chunk " + number + " prefill: " + twoDecimals(secondsSince(chunkStart)) + "s (" +
                  std::to_string(ids.size()) + " tokens)");
    const int budget = frameBudget(text, voice_.promptLength + static_cast<int>(ids.size()));
    const int framesAfterEos = prepared.framesAfterEos + Constants::extraFramesAfterEos;
    ChunkOutcome outcome;
    if (budget <= 0) return outcome;
    MultiArray latentInput =
        makeFloatArray({1, 1, Constants::latentDim},
                       std::vector<float>(Constants::latentDim, std::numeric_limits<float>::quiet_NaN()));
    for (int step = 0;; ++step) {
      const FlowLMStepResult proposal = runFlowLMStep(latentInput, textModel, *call_.flowLmMain);
      if (proposal.eosLogit > Constants::eosThreshold && !outcome.eosStep) {
        outcome.eosStep = step;
        logger().info("Chunk " + number + " EOS at step " + std::to_string(step));
      }
      if (outcome.eosStep && step >= *outcome.eosStep + framesAfterEos) break;
      const LatentFrame latent = flowDecode(proposal.conditioning, Constants::flowSteps, *call_.flowLmFlow,
                                            generator_, temperature_);
      std::vector<float> samples = runMimiDecoder(latent, mimi_, *call_.mimiDecoder);
      samples_.insert(samples_.end(), samples.begin(), samples.end());
      ++frames_;
      latentInput = makeFloatArray({1, 1, Constants::latentDim}, latent);
      if (step % 20 == 0) logger().info("Chunk " + number + " step " + std::to_string(step) + "...");
      if (step + 1 == budget) break;
    }
    return outcome;
  }

  std::vector<float>& samples() { return samples_; }
  int frames() const { return frames_; }

 private:
  // The chunk's budget, bounded by the cache positions the prefill left free.
  static int frameBudget(const std::string& text, int prefilled) {
    const int budget = maxFrames(text);
    const int room = Constants::kvCacheLength - prefilled;
    if (budget <= room) return budget;
    logger().warning("Frame budget of " + std::to_string(budget) + " cut to the " +
                     std::to_string(std::max(room, 0)) + " cache positions left");
    return room;
  }

  const Call& call_;
  const PocketTtsVoiceData& voice_;
  float temperature_;
  SeededGenerator generator_;
  GraphState mimi_;
  std::vector<float> samples_;
  int frames_ = 0;
};

SynthesisResult run(PocketTtsModelStore& store, Call& call, std::string_view text,
                    const PocketTtsVoiceData& voice, float temperature, std::optional<std::uint64_t> seed,
                    bool applyPostProcessing) {
  const std::vector<std::string> chunks =
      chunkText(text, *call.constants->tokenizer, Constants::maxTokensPerChunk);
  logger().info("Split into " + std::to_string(chunks.size()) + " chunk(s)");
  const std::uint64_t chosenSeed = seed ? *seed : freshSeed();
  takeModels(store, call);
  Generation generation(call, voice, temperature, chosenSeed);
  const auto start = std::chrono::steady_clock::now();
  ChunkOutcome last;
  for (std::size_t i = 0; i < chunks.size(); ++i) last = generation.chunk(chunks[i], i + 1, chunks.size());
  logger().info("Generated " + std::to_string(generation.frames()) + " frames in " +
                twoDecimals(secondsSince(start)) + "s");
  SynthesisResult result;
  result.samples = std::move(generation.samples());
  if (applyPostProcessing) AudioPostProcessor::process(result.samples, Constants::sampleRate, -3.0f, false);
  result.audio = foundation::AudioWAV::data(result.samples, Constants::sampleRate);
  logger().info("Audio duration: " +
                twoDecimals(static_cast<double>(result.samples.size()) / Constants::sampleRate) + "s");
  result.frameCount = generation.frames();
  result.eosStep = last.eosStep;
  return result;
}

}  // namespace

int maxFrames(std::string_view chunk) {
  std::size_t words = 0;
  for (std::size_t start = 0; start <= chunk.size();) {
    const std::size_t end = std::min(chunk.find(' ', start), chunk.size());
    if (end > start) ++words;
    start = end + 1;
  }
  return static_cast<int>((static_cast<double>(words) + 2.0) * 12.5);
}

std::vector<int64_t> conditionerIds(const std::vector<int>& ids) {
  std::vector<int64_t> clamped;
  clamped.reserve(ids.size());
  for (int id : ids) {
    if (id < 0 || id >= Constants::vocabSize) {
      logger().warning("Token ID " + std::to_string(id) + " out of range [0, " +
                       std::to_string(Constants::vocabSize) + "), clamping");
    }
    clamped.push_back(std::clamp(id, 0, Constants::vocabSize - 1));
  }
  return clamped;
}

SynthesisResult synthesize(PocketTtsModelStore* storeContext, std::string_view text, std::string_view voice,
                           float temperature, std::optional<std::uint64_t> seed, bool applyPostProcessing) {
  PocketTtsModelStore& store = requireStore(storeContext);
  logger().info("PocketTTS synthesizing: '" + std::string(text) + "'");
  Call call;
  call.constants = store.constants();
  const std::shared_ptr<const PocketTtsVoiceData> voiceData = store.voiceData(voice);
  return run(store, call, text, *voiceData, temperature, seed, applyPostProcessing);
}

SynthesisResult synthesizeWithVoiceData(PocketTtsModelStore* storeContext, std::string_view text,
                                        const PocketTtsVoiceData& voice, float temperature,
                                        std::optional<std::uint64_t> seed, bool applyPostProcessing) {
  PocketTtsModelStore& store = requireStore(storeContext);
  logger().info("PocketTTS synthesizing with custom voice: '" + std::string(text) + "'");
  Call call;
  call.constants = store.constants();
  const bool validFrames = voice.promptLength >= 1 && voice.promptLength <= PocketTtsVoiceCloner::maxFrames;
  if (!validFrames ||
      voice.audioPrompt.size() != static_cast<std::size_t>(voice.promptLength) * Constants::modelDim) {
    throw PocketTTSException::processingFailed(
        "Voice data must hold 1 to 250 frames of 1024 values; it holds " +
        std::to_string(voice.audioPrompt.size()) + " values for " + std::to_string(voice.promptLength) +
        " frames");
  }
  return run(store, call, text, voice, temperature, seed, applyPostProcessing);
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
