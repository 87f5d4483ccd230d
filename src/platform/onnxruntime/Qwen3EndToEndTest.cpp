// The decoder-only recogniser on tiny graphs in its public release's contract through the
// real runtime: the front end per window, the encoder's truth-value mask, the decoder's
// ids, mask and positions, the audio rows the decoder gathers from on every pass, and the
// key-value rows written into our cache at the positions fed; a set with a renamed input
// fails its load by name.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyQwen3Models.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr_decoder/Qwen3AsrManager.h"
#include "speech/testing/ActorTasks.h"

namespace vocalframe::platform::testing {
namespace {

using asr_decoder::Qwen3AsrException;
using asr_decoder::Qwen3AsrManager;
using asr_decoder::Qwen3AsrModels;
using vocalframe::testing::finishTask;

void writeVocabulary(const std::filesystem::path& folder, const std::string& json) {
  std::filesystem::create_directories(folder / "tokenizer");
  std::ofstream(folder / "tokenizer" / "vocab.json", std::ios::trunc) << json;
}

TEST_F(OnnxRuntimeTest, DecoderOnlyRecogniserRunsThePublicReleaseContract) {
  // One second of audio: 13 audio rows, a prompt of 28 ids, then 1028, 1029, 1030.
  writeTinyQwen3Models(folder, 1031);
  writeVocabulary(folder, R"({"Hi": 1028, "\u0120there": 1029, "!": 1030})");

  tavrin::runtime::VirtualExecutor main;
  Qwen3AsrManager manager(main);
  finishTask(main, [&] { return manager.loadModels(folder, *runtime, {}); });
  const std::vector<float> second(16000, 0.1f);
  const auto result = finishTask(main, [&] { return manager.transcribeDetailed(second, std::nullopt, 512); });
  EXPECT_EQ(result.text, "Hi there!");
  EXPECT_FALSE(result.truncated);
  // 1.6 s: windows of 100 and 60 frames give 13 + 8 rows; with English named the prompt
  // grows by eight ids more, to 44.
  writeVocabulary(folder, R"({"Hello": 1044, "\u0120again": 1045})");
  writeTinyQwen3Models(folder, 1046);
  finishTask(main, [&] { return manager.loadModels(folder, *runtime, {}); });
  EXPECT_EQ(finishTask(main, [&] { return manager.transcribe(std::vector<float>(25600, 0.1f), "en", 512); }),
            "Hello again");
}

TEST_F(OnnxRuntimeTest, DecoderOnlyRecogniserRefusesASetWithARenamedInput) {
  writeTinyQwen3Models(folder, 1031, "position_ids");
  writeVocabulary(folder, "{}");
  try {
    Qwen3AsrModels::load(folder, *runtime);
    FAIL() << "loaded a decoder without cache_position";
  } catch (const Qwen3AsrException& error) {
    EXPECT_STREQ(
        error.what(),
        "Qwen3-ASR model does not fit: decoder.int8.onnx has no input \"cache_position\" (it has: "
        "input_ids, audio_features, attention_mask, position_ids, past_key_0, past_value_0, past_key_1, "
        "past_value_1)");
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
