#include "pipeline/VADProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <numeric>

#include "pipeline/FakeVADProcessing.h"
#include "pipeline/VoiceActivityDetector.h"
#include "pipeline/VoiceActivityModel.h"
#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::pipeline {
namespace {

using vocalframe::foundation::FakeModelRuntime;
using vocalframe::foundation::ModelRuntimeError;
using vocalframe::foundation::ModelRuntimeException;
using vocalframe::foundation::TensorElementType;
using vocalframe::foundation::TensorInput;
using vocalframe::foundation::TensorOutput;

// A scripted model step: keeps every input and the hidden state it was given,
// answers the next scripted probability and counts up the hidden state.
struct ScriptedStep {
  std::vector<float> probabilities = {0.1f};
  std::vector<std::vector<float>> inputs;
  std::vector<float> hiddenSeen;
  std::optional<std::size_t> failAt;

  VADProcessor::Predict predict() {
    return [this](std::span<const float> input, std::span<float, kVADStateSize> hidden,
                  std::span<float, kVADStateSize> cell) {
      if (failAt && inputs.size() == *failAt) throw VADException::predictionFailed("scripted failure");
      inputs.emplace_back(input.begin(), input.end());
      hiddenSeen.push_back(hidden[0]);
      hidden[0] += 1;
      cell[0] -= 1;
      return probabilities[(inputs.size() - 1) % probabilities.size()];
    };
  }
};

std::vector<float> counting(std::size_t count) {
  std::vector<float> samples(count);
  std::iota(samples.begin(), samples.end(), 1.0f);
  return samples;
}

TEST(VADProcessorTest, ChunksAreLedByTheLastSixtyFourSamplesAndStateRestartsEachCall) {
  ScriptedStep step;
  VADProcessor processor(step.predict());
  const auto samples = counting(4097);
  processor.process(samples);

  ASSERT_EQ(step.inputs.size(), 2u);
  std::vector<float> first(64, 0.0f);
  first.insert(first.end(), samples.begin(), samples.begin() + 4096);
  EXPECT_EQ(step.inputs[0], first);
  std::vector<float> second(samples.begin() + 4032, samples.end());  // 64 of context and the one new sample
  EXPECT_EQ(step.inputs[1], second);

  processor.probe(samples);
  EXPECT_EQ(step.hiddenSeen, (std::vector<float>{0, 1, 0, 1}));
}

TEST(VADProcessorTest, FullPassMeasuresEveryChunkAndProbeOnlyCounts) {
  ScriptedStep step;
  step.probabilities = {0.1f, 0.9f, 0.5f, 0.49f};
  VADProcessor processor(step.predict());
  const std::vector<float> samples(4 * 4096, 0.25f);

  const auto result = processor.process(samples);
  EXPECT_EQ(result.chunkProbabilities, step.probabilities);
  EXPECT_EQ(result.speechChunkCount, 2);
  EXPECT_FLOAT_EQ(result.speechPeakRMS, 0.25f);
  EXPECT_GE(result.processingTimeMs, 0.0);
  EXPECT_EQ(processor.probe(samples), (VADProbeResult{0.9f, 2, 4}));

  const auto empty = processor.process({});
  EXPECT_EQ(empty.totalChunkCount, 0);
  EXPECT_TRUE(empty.samples.empty());
  EXPECT_EQ(empty.processingTimeMs, 0.0);
  EXPECT_EQ(processor.probe({}), VADProbeResult{});
}

TEST(VADProcessorTest, AFailingStepEndsThePassAndTheProbe) {
  ScriptedStep step;
  step.failAt = 2;
  VADProcessor processor(step.predict());
  const std::vector<float> samples(5 * 4096, 0.1f);
  EXPECT_THROW(processor.process(samples), VADException);
  step.inputs.clear();
  EXPECT_THROW(processor.probe(samples), VADException);
}

class VADProcessorModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = testsupport::processSandbox() / "silero_vad_v6.onnx";
    std::ofstream(model) << "model";
  }

  // The published model's tensors; `outputs` chooses which outputs it offers.
  void addModel(std::vector<std::string> outputs, std::function<void()> fault = {},
                float probability = 0.75f) {
    std::vector<vocalframe::foundation::TensorDescription> declared;
    for (const auto& name : outputs)
      declared.push_back({name, TensorElementType::float32,
                          name == "output" ? std::vector<int64_t>{1, 1} : std::vector<int64_t>{2, 1, 128}});
    runtime.addModel(model,
                     {{{"input", TensorElementType::float32, {1, 576}},
                       {"state", TensorElementType::float32, {2, 1, 128}},
                       {"sr", TensorElementType::int64, {}}},
                      declared,
                      [fault, probability](std::span<const TensorInput>, std::span<const TensorOutput> out) {
                        if (fault) fault();
                        for (const auto& output : out)
                          if (output.name == "output") *static_cast<float*>(output.data) = probability;
                      }});
  }

  FakeModelRuntime runtime;
  std::filesystem::path model;
};

TEST_F(VADProcessorModelTest, TheBundledModelRunsThroughTheChunkAdapter) {
  addModel({"output", "stateN"});
  auto processor = VADProcessor::loadBundledModel(runtime, model);
  EXPECT_EQ(processor->probe(std::vector<float>(5000, 0.1f)), (VADProbeResult{0.75f, 2, 2}));
  EXPECT_EQ(runtime.runCount(), 16);
  EXPECT_EQ(runtime.optionsUsedFor(model)->intraOpThreads, 1);
}

TEST_F(VADProcessorModelTest, ModelFaultsBecomeTypedErrors) {
  try {
    VADProcessor::loadBundledModel(runtime, model.parent_path() / "absent.onnx");
    FAIL() << "an absent model must not load";
  } catch (const VADException& error) {
    EXPECT_EQ(error.code(), VADError::modelNotFound);
  }

  struct Case {
    std::vector<std::string> outputs;
    std::function<void()> fault;
    VADError expected;
    std::string detail;
    float probability = 0.75f;
  };
  const Case cases[] = {
      {{"output"}, {}, VADError::missingOutput, "stateN"},
      {{"output", "stateN"},
       [] { throw ModelRuntimeException(ModelRuntimeError::predictionFailed, "kernel fault"); },
       VADError::predictionFailed,
       ""},
      // A probability that is no probability would read as "no speech" (NaN) or as speech.
      {{"output", "stateN"},
       {},
       VADError::predictionFailed,
       "The model run failed: silero_vad_v6: output \"output\" holds a NaN or an infinity",
       std::numeric_limits<float>::quiet_NaN()},
      {{"output", "stateN"},
       {},
       VADError::predictionFailed,
       "The model run failed: silero_vad_v6: output \"output\" holds a probability outside [0, 1]",
       1.5f},
  };
  for (const auto& c : cases) {
    addModel(c.outputs, c.fault, c.probability);
    auto processor = VADProcessor::loadBundledModel(runtime, model);
    try {
      processor->process(std::vector<float>(100, 0.1f));
      FAIL() << "the pass must fail";
    } catch (const VADException& error) {
      EXPECT_EQ(error.code(), c.expected);
      if (!c.detail.empty()) {
        EXPECT_EQ(error.detail(), c.detail);
      }
    }
  }
}

TEST_F(VADProcessorModelTest, TheAppLoadsTheDetectorOffItsExecutorFromTheDepsFolder) {
  struct Case {
    std::optional<std::string> deps;
    std::filesystem::path expected;
  };
  for (const Case& c : {Case{std::nullopt, "/opt/tavrin/models/silero_vad_v6.onnx"},
                        Case{"", "/opt/tavrin/models/silero_vad_v6.onnx"},
                        Case{"/srv/deps", "/srv/deps/models/silero_vad_v6.onnx"}})
    EXPECT_EQ(bundledVoiceActivityModelPath([&](const char* name) {
                return std::string(name) == "TAVRIN_DEPS_DIR" ? c.deps : std::nullopt;
              }),
              c.expected);

  addModel({"output", "stateN"});
  runtime::VirtualExecutor main;
  std::shared_ptr<VoiceActivityDetector> detector;
  std::optional<VADError> failure;
  runtime::spawn(main, [&]() -> runtime::Task<> {
    auto load = loadVoiceActivityDetector(runtime, model, main);
    detector = co_await load;
    try {
      auto absent = loadVoiceActivityDetector(runtime, model.parent_path() / "absent.onnx", main);
      co_await absent;
    } catch (const VADException& error) {
      failure = error.code();
    }
  });
  main.runUntilIdle();
  ASSERT_TRUE(detector);
  EXPECT_EQ(failure, VADError::modelNotFound);
}

TEST(VoiceActivityDetectorTest, PassesAndProbesAreAwaitedFromTheCallersExecutor) {
  runtime::VirtualExecutor main;
  ScriptedStep step;
  step.probabilities = {0.8f};
  VoiceActivityDetector detector(std::make_unique<VADProcessor>(step.predict()), main);
  std::optional<VADResult> result;
  std::optional<VADProbeResult> probe;
  bool failed = false;
  runtime::spawn(main, [&]() -> runtime::Task<> {
    auto pass = detector.process(std::vector<float>(8192, 0.1f));
    result = co_await pass;
    auto quick = detector.probe(std::vector<float>(100, 0.1f));
    probe = co_await quick;
    step.failAt = step.inputs.size();
    try {
      auto failing = detector.process(std::vector<float>(100, 0.1f));
      co_await failing;
    } catch (const VADException&) {
      failed = true;
    }
  });
  main.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->speechChunkCount, 2);
  EXPECT_EQ(probe, (VADProbeResult{0.8f, 1, 1}));
  EXPECT_TRUE(failed);
}

TEST(FakeVADProcessingTest, AnswersTheScriptThenSpeech) {
  runtime::VirtualExecutor main;
  FakeVADProcessing detector;
  VADResult silence;
  detector.passes = {silence, std::make_exception_ptr(VADException::predictionFailed("scripted"))};
  detector.probes = {VADProbeResult{0.1f, 0, 2}};
  std::vector<std::string> outcomes;
  runtime::spawn(main, [&]() -> runtime::Task<> {
    for (int i = 0; i < 3; ++i) {
      try {
        auto pass = detector.process(std::vector<float>(8192, 0.1f));
        outcomes.push_back((co_await pass).samples.empty() ? "no speech" : "speech");
      } catch (const VADException&) {
        outcomes.push_back("failed");
      }
    }
    auto first = detector.probe({});
    outcomes.push_back(std::to_string((co_await first).speechChunkCount));
    auto second = detector.probe({});
    outcomes.push_back(std::to_string((co_await second).speechChunkCount));
  });
  main.runUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"no speech", "failed", "speech", "0", "1"}));
  EXPECT_EQ(detector.passSampleCounts, (std::vector<std::size_t>{8192, 8192, 8192}));
}

}  // namespace
}  // namespace tavrin::pipeline
