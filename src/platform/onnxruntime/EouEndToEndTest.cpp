// The end-of-utterance recogniser on tiny models through the real runtime: feature
// names and shapes of every chunk size, the caches and the decoder state handed from
// call to call, and the debounced end of utterance.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyEouModels.h"
#include "runtime/VirtualExecutor.h"
#include "speech/eou/StreamingEouAsrManager.h"
#include "speech/testing/ActorTasks.h"

namespace vocalframe::platform::testing {
namespace {

using eou::StreamingChunkSize;
using eou::StreamingEouAsrManager;
using vocalframe::testing::finishTask;

class EouEndToEndTest : public OnnxRuntimeTest, public ::testing::WithParamInterface<StreamingChunkSize> {};

TEST_P(EouEndToEndTest, ChunksCarryCachesAndStateAndConfirmTheEnd) {
  const auto geometry = eou::geometry(GetParam());
  writeTinyEouModels(folder, geometry.melFrames, geometry.preCacheFrames, geometry.encoderFrames, 3);
  std::ofstream(folder / "vocab.json") << R"({"5": "\u2581hello", "6": "\u2581tiny", "7": "\u2581world"})";

  tavrin::runtime::VirtualExecutor main;
  StreamingEouAsrManager manager(main, *runtime, {{}, GetParam(), 0, false});
  std::vector<std::string> partials;
  std::vector<std::string> confirmations;
  finishTask(main, [&] { return manager.loadModels(folder); });
  finishTask(
      main, [&] { return manager.setPartialCallback([&](const std::string& t) { partials.push_back(t); }); });
  finishTask(main, [&] {
    return manager.setEouCallback([&](const std::string& t) { confirmations.push_back(t); });
  });

  std::vector<bool> detected;
  for (int chunk = 0; chunk < 5; ++chunk) {
    const int count = chunk == 0 ? geometry.chunkSamples : geometry.shiftSamples;
    finishTask(main, [&] {
      return manager.process(
          foundation::AudioPCMBuffer::withFloatSamples({}, std::vector<float>(count, 0.1f)));
    });
    detected.push_back(manager.eouDetected());
  }
  EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello tiny", "hello tiny world"}));
  EXPECT_EQ(detected, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(confirmations, std::vector<std::string>{"hello tiny world"});
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "hello tiny world");

  // A new stream starts from fresh caches and a fresh decoder; finish adds the padded
  // overlap as its second chunk.
  finishTask(main, [&] { return manager.reset(); });
  finishTask(main, [&] {
    return manager.process(
        foundation::AudioPCMBuffer::withFloatSamples({}, std::vector<float>(geometry.chunkSamples, 0.1f)));
  });
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "hello tiny");
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, EouEndToEndTest,
                         ::testing::Values(StreamingChunkSize::ms160, StreamingChunkSize::ms320,
                                           StreamingChunkSize::ms1600),
                         [](const auto& info) { return std::string(eou::geometry(info.param).variantName); });

}  // namespace
}  // namespace vocalframe::platform::testing
