// The decoder-only recogniser on tiny models through the real runtime: the encoder's and
// the decoder's feature names and shapes, the growing mask and the cache handed from pass
// to pass through the recogniser's double buffers.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyQwen3Models.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr_decoder/Qwen3AsrManager.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeQwen3Models.h"

namespace vocalframe::platform::testing {
namespace {

using asr_decoder::Qwen3AsrManager;
using vocalframe::testing::finishTask;

TEST_F(OnnxRuntimeTest, DecoderOnlyRecogniserCarriesItsCacheFromPassToPass) {
  // One second of audio: 13 audio rows, a prompt of 28 positions, then 1028, 1029, 1030.
  writeTinyQwen3Models(folder, 1031);
  vocalframe::testing::FakeQwen3Models::writeEmbeddings(folder / "qwen3_asr_embeddings.bin", {});
  std::ofstream(folder / "vocab.json") << R"({"Hi": 1028, "\u0120there": 1029, "!": 1030})";

  tavrin::runtime::VirtualExecutor main;
  Qwen3AsrManager manager(main);
  finishTask(main, [&] { return manager.loadModels(folder, *runtime, {}); });
  const std::vector<float> second(16000, 0.1f);
  const auto result = finishTask(main, [&] { return manager.transcribeDetailed(second, std::nullopt, 512); });
  EXPECT_EQ(result.text, "Hi there!");
  EXPECT_FALSE(result.truncated);
  // With English named the prompt grows by eight positions and so do the ids.
  std::ofstream(folder / "vocab.json", std::ios::trunc) << R"({"Hello": 1036})";
  writeTinyQwen3Models(folder, 1037);
  finishTask(main, [&] { return manager.loadModels(folder, *runtime, {}); });
  EXPECT_EQ(finishTask(main, [&] { return manager.transcribe(second, "en", 512); }), "Hello");
}

}  // namespace
}  // namespace vocalframe::platform::testing
