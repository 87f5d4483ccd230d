#pragma once
// A scripted transducer engine for the streaming recogniser's tests: every window the
// engine is given is kept (its first sample, length, previous tokens and last flag), each
// answer comes from a script (no tokens once it runs dry), and switches make decoding or
// priming fail. Token id n reads as the n-th capital letter ("A" for 1). The source
// counts the models it loaded and the engines it made. Test code only.

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/streaming/StreamingAsrEngine.h"

namespace vocalframe::testing {

struct FakeWindowAnswer {
  std::vector<int> tokens;
  std::vector<int> frames;
  std::vector<float> confidences;
  bool fails = false;
};

struct FakeWindowCall {
  float firstSample;
  std::size_t length;
  std::vector<int> previousTokens;
  bool last;
};

class FakeStreamingEngine : public streaming::StreamingAsrEngine {
 public:
  void initializeDecoderState(asr::AudioSource source) override {
    primes.push_back(source);
    if (primingFails) throw std::runtime_error("priming failed");
  }
  asr::StreamingChunkResult transcribeStreamingChunk(std::span<const float> samples, asr::AudioSource,
                                                     const std::vector<int>& previousTokens,
                                                     bool isLastChunk) override {
    windows.push_back({samples.empty() ? -1.0f : samples[0], samples.size(), previousTokens, isLastChunk});
    if (duringDecode) {
      auto hook = std::move(duringDecode);
      hook();
    }
    FakeWindowAnswer answer;
    if (!script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    if (answer.fails) throw std::runtime_error("decoder exploded");
    return {answer.tokens, answer.frames, answer.confidences, 0};
  }
  std::string convertTokensToText(const std::vector<int>& tokenIds) const override {
    std::string text;
    for (const int id : tokenIds)
      text += (text.empty() ? "" : " ") + std::string(1, static_cast<char>('A' + id - 1));
    return text;
  }
  std::vector<asr::TokenTiming> createTokenTimings(const std::vector<int>& tokenIds,
                                                   const std::vector<int>& frames,
                                                   const std::vector<float>& confidences) const override {
    std::vector<asr::TokenTiming> timings;
    for (std::size_t i = 0; i < tokenIds.size(); ++i) {
      timings.push_back({convertTokensToText({tokenIds[i]}), tokenIds[i], frames[i] * 0.08,
                         (frames[i] + 1) * 0.08, i < confidences.size() ? confidences[i] : 0.0f});
    }
    return timings;
  }

  std::deque<FakeWindowAnswer> script;
  std::vector<FakeWindowCall> windows;
  std::vector<asr::AudioSource> primes;
  bool primingFails = false;
  // Runs once, inside the next decode, as a window in flight.
  std::function<void()> duringDecode;
};

class FakeStreamingEngineSource : public streaming::StreamingAsrEngineSource {
 public:
  asr::AsrModels loadModels() override {
    ++modelLoads;
    if (loadFails) throw std::runtime_error("no models");
    return {};
  }
  std::shared_ptr<streaming::StreamingAsrEngine> makeEngine() override {
    engines.push_back(std::make_shared<FakeStreamingEngine>());
    return engines.back();
  }
  void initialize(streaming::StreamingAsrEngine&, const asr::AsrModels&) override {}

  FakeStreamingEngine& engine(std::size_t index = 0) { return *engines.at(index); }

  int modelLoads = 0;
  bool loadFails = false;
  std::vector<std::shared_ptr<FakeStreamingEngine>> engines;
};

}  // namespace vocalframe::testing
