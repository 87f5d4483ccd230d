// The end-of-utterance recogniser on tiny models in the public export's contract through
// the real runtime: feature names and shapes of every chunk size, the caches and the
// decoder state handed from call to call, words from loud audio, the debounced end of
// utterance after it, and the load error of a model set one detail away from the contract.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/onnxruntime/OnnxGraph.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyEouModels.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/AsrModels.h"
#include "speech/eou/StreamingEouAsrManager.h"
#include "speech/testing/ActorTasks.h"

namespace vocalframe::platform::testing {
namespace {

using eou::StreamingChunkSize;
using eou::StreamingEouAsrManager;
using vocalframe::testing::finishTask;

// `loud` samples of steady noise, then `quiet` samples of silence.
std::vector<float> noiseThenSilence(std::size_t loud, std::size_t quiet) {
  std::vector<float> samples(loud + quiet, 0.0f);
  uint32_t state = 12345;
  for (std::size_t i = 0; i < loud; ++i) {
    state = state * 1664525u + 1013904223u;
    samples[i] = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return samples;
}

foundation::AudioPCMBuffer buffer(std::span<const float> samples) {
  return foundation::AudioPCMBuffer::withFloatSamples({}, std::vector<float>(samples.begin(), samples.end()));
}

class EouEndToEndTest : public OnnxRuntimeTest, public ::testing::WithParamInterface<StreamingChunkSize> {
 protected:
  void writeModels() {
    writeTinyEouModels(folder);
    std::ofstream(folder / "vocab.json") << R"({"5": "\u2581hello", "6": "\u2581tiny", "7": "\u2581world"})";
  }
};

TEST_P(EouEndToEndTest, LoudChunksSpellWordsAndTheQuietAfterThemEndsTheUtterance) {
  writeModels();
  const auto geometry = eou::geometry(GetParam());
  const auto chunk = static_cast<std::size_t>(geometry.chunkSamples);
  const auto shift = static_cast<std::size_t>(geometry.shiftSamples);
  // Chunks overlap, so the noise ends midway between the third chunk's last quarter and
  // the fourth chunk's first: chunks 0 to 2 are three-quarters loud or more, the rest a
  // quarter or less.
  const std::size_t loud = 2 * shift + (chunk + shift) / 2;
  const std::vector<float> audio = noiseThenSilence(loud, chunk + 4 * shift - loud);

  tavrin::runtime::VirtualExecutor main;
  // An end of utterance is confirmed once it has lasted one shift.
  StreamingEouAsrManager manager(main, *runtime, {{}, GetParam(), geometry.shiftSamples / 16, false});
  std::vector<std::string> partials;
  std::vector<std::string> confirmations;
  finishTask(main, [&] { return manager.loadModels(folder); });
  finishTask(
      main, [&] { return manager.setPartialCallback([&](const std::string& t) { partials.push_back(t); }); });
  finishTask(main, [&] {
    return manager.setEouCallback([&](const std::string& t) { confirmations.push_back(t); });
  });

  std::vector<bool> detected;
  std::size_t fed = 0;
  for (int step = 0; step < 5; ++step) {
    const std::size_t count = step == 0 ? chunk : shift;
    finishTask(main, [&] { return manager.process(buffer(std::span(audio).subspan(fed, count))); });
    fed += count;
    detected.push_back(manager.eouDetected());
  }
  EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello tiny", "hello tiny world"}));
  EXPECT_EQ(detected, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(confirmations, std::vector<std::string>{"hello tiny world"});
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "hello tiny world");

  // A new stream starts from fresh caches and a fresh decoder (else the loud chunk before
  // and the words so far would keep the first word back); finish processes the quiet,
  // zero-padded rest.
  finishTask(main, [&] { return manager.reset(); });
  const std::vector<float> word = noiseThenSilence((chunk + shift) / 2, chunk - (chunk + shift) / 2);
  finishTask(main, [&] { return manager.process(buffer(word)); });
  EXPECT_FALSE(manager.eouDetected());
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "hello");
  EXPECT_EQ(partials.back(), "hello");
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, EouEndToEndTest,
                         ::testing::Values(StreamingChunkSize::ms160, StreamingChunkSize::ms320,
                                           StreamingChunkSize::ms1600),
                         [](const auto& info) { return std::string(eou::geometry(info.param).variantName); });

class EouContractTest : public OnnxRuntimeTest {};

// One detail away from the public contract: the load fails naming the file and the detail,
// before any audio reaches the models.
TEST_F(EouContractTest, AModelSetOneDetailAwayFailsToLoadNamingTheFileAndTheMismatch) {
  using onnxgraph::declaredTensor;
  using onnxgraph::renameTensor;
  struct Case {
    const char* file;
    std::function<void(onnx::GraphProto&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"decoder.int8.onnx", [](auto& g) { renameTensor(g, "h_in", "h"); },
       "decoder.int8.onnx has no input \"h_in\" (it has: targets, target_length, h, c_in)"},
      {"streaming_encoder.int8.onnx",
       [](auto& g) { renameTensor(g, "cache_last_time_next", "new_cache_last_time"); },
       "streaming_encoder.int8.onnx has no output \"cache_last_time_next\" (it has: encoder, encoder_length, "
       "cache_last_channel_next, new_cache_last_time, cache_last_channel_len_next)"},
      {"streaming_encoder.int8.onnx",
       [](auto& g) { declaredTensor(g, "mel_length").set_elem_type(onnxgraph::kInt64); },
       "streaming_encoder.int8.onnx: input \"mel_length\" is int64, not int32"},
      {"streaming_encoder.int8.onnx",
       [](auto& g) {
         for (const char* name : {"cache_last_channel", "cache_last_channel_next"}) {
           auto* shape = declaredTensor(g, name).mutable_shape();
           shape->mutable_dim(0)->set_dim_value(17);
           shape->mutable_dim(1)->set_dim_value(1);
         }
       },
       "streaming_encoder.int8.onnx: input \"cache_last_channel\" has shape [17, 1, 70, 512], not [1, 17, "
       "70, "
       "512]"},
      {"joint_decision.int8.onnx",
       [](auto& g) { declaredTensor(g, "encoder").mutable_shape()->mutable_dim(1)->set_dim_value(1024); },
       "joint_decision.int8.onnx: input \"encoder\" has shape [1, 1024, ?], not [1, 512, ?]"},
      {"joint_decision.int8.onnx", [](auto& g) { renameTensor(g, "decoder", "decoder_step"); },
       "joint_decision.int8.onnx has no input \"decoder\" (it has: encoder, decoder_step)"},
  };
  tavrin::runtime::VirtualExecutor main;
  for (const Case& c : cases) {
    writeTinyEouModels(folder);
    std::ofstream(folder / "vocab.json") << R"({"5": "\u2581hello"})";
    onnxgraph::editModel(folder / c.file, [&](onnx::ModelProto& model) { c.change(*model.mutable_graph()); });
    StreamingEouAsrManager manager(main, *runtime, {{}, StreamingChunkSize::ms320, 0, false});
    try {
      finishTask(main, [&] { return manager.loadModels(folder); });
      ADD_FAILURE() << "loaded: " << c.message;
    } catch (const asr::AsrModelsException& error) {
      EXPECT_EQ(error.code(), asr::AsrModelsError::loadingFailed);
      EXPECT_EQ(std::string(error.what()), "Failed to load ASR models: " + c.message);
    }
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
