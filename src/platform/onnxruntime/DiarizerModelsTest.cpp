// The diarizers' model contracts on the real runtime, with tiny graphs in the
// published contracts: the chunked diarizer end to end on a sox recording, the
// load-time contract checks, and the end-to-end model's inputs, lengths and
// half-precision embeddings.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyDiarizerModels.h"
#include "speech/diarization/DiarizerError.h"
#include "speech/diarization/DiarizerManager.h"
#include "speech/diarization/DiarizerModels.h"
#include "speech/diarization/SegmentationProcessor.h"
#include "speech/diarization/sortformer/SortformerModels.h"
#include "speech/testing/SpeechLogCapture.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::platform::testing {
namespace {

using diarization::SortformerConfig;

class DiarizerModelsTest : public OnnxRuntimeTest {
 protected:
  vocalframe::testing::SpeechLogCapture log;
};

// Two speakers made by sox: a 400 Hz tone and a 2600 Hz tone taking turns over 20 s, so each
// 10 s chunk holds both and some silence.
const std::vector<vocalframe::testing::ToneTurn> kTurns{
    {0, 0.5, 4.0}, {2, 5.0, 9.0}, {0, 10.5, 14.0}, {2, 15.0, 19.5}};

TEST_F(DiarizerModelsTest, PublishedGraphsFindTheSpeakersOfASoxRecordingAtTheirTimes) {
  VOCALFRAME_REQUIRE_TOOL("sox");
  const auto samples = vocalframe::testing::soxToneRecording(folder / "sox", kTurns, 20);
  for (const auto names : {kSherpaSegmentation, kCommunitySegmentation}) {
    SCOPED_TRACE(names.input);
    writeTinySegmentation(folder / "model.onnx", names);
    writeTinySpeakerEmbedding(folder / "voxceleb_resnet34_LM.onnx");
    diarization::DiarizerManager manager;
    manager.initialize(diarization::DiarizerModels::load(folder / "model.onnx",
                                                         folder / "voxceleb_resnet34_LM.onnx", *runtime));
    const auto result = manager.performCompleteDiarization(samples);
    ASSERT_EQ(result.segments.size(), kTurns.size());
    const char* ids[] = {"1", "2", "1", "2"};
    for (std::size_t i = 0; i < kTurns.size(); ++i) {
      EXPECT_EQ(result.segments[i].speakerId, ids[i]) << i;
      // A 991-sample frame every 270 samples: a turn is seen within 0.1 s of its edges.
      EXPECT_NEAR(result.segments[i].startTimeSeconds, kTurns[i].start, 0.1) << i;
      EXPECT_NEAR(result.segments[i].endTimeSeconds, kTurns[i].end, 0.1) << i;
    }
    EXPECT_EQ(manager.speakerManager().speakerCount(), 2u);
  }
}

TEST_F(DiarizerModelsTest, SegmentationGivesLogProbabilitiesOver589FramesPerWindow) {
  writeTinySegmentation(folder / "model.onnx", kSherpaSegmentation);
  writeTinySpeakerEmbedding(folder / "embedding.onnx");
  const auto models =
      diarization::DiarizerModels::load(folder / "model.onnx", folder / "embedding.onnx", *runtime);
  const auto [activity, raw] = diarization::SegmentationProcessor().getSegments(
      vocalframe::testing::toneRecording({{0, 0, 5}, {2, 5, 10}}, 10), *models.segmentationModel, 160000);
  EXPECT_EQ(raw.shape(), (std::vector<int64_t>{1, 589, 7}));
  double total = 0;
  for (int k = 0; k < 7; ++k) total += std::exp(raw.data<float>()[100 * 7 + k]);
  EXPECT_NEAR(total, 1.0, 1e-5);
  EXPECT_EQ(activity[0][100], (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(activity[0][500], (std::vector<float>{0, 1, 0}));
}

TEST_F(DiarizerModelsTest, AGraphOfAnotherContractFailsToLoadNamingItsFileAndTheMismatch) {
  struct Case {
    std::function<void(const std::filesystem::path&)> writeSegmentation, writeEmbedding;
    std::string message;
  };
  const auto segmentation = [](auto path) { writeTinySegmentation(path, kCommunitySegmentation); };
  const auto embedding = [](auto path) { writeTinySpeakerEmbedding(path); };
  const std::string seg = (folder / "seg.onnx").string(), emb = (folder / "emb.onnx").string();
  const Case cases[] = {
      {[](auto path) {
         writeTinySegmentation(path, {"audio", "logits"});
       },
       embedding, seg + " has no input \"x\" or \"input_values\" (it has: audio)"},
      {[](auto path) {
         writeTinySegmentation(path, {"x", "segments"});
       },
       embedding, seg + " has no output \"y\" or \"logits\" (it has: segments)"},
      {segmentation, [](auto path) { writeTinySpeakerEmbedding(path, "fbank"); },
       emb + " has no input \"feats\" (it has: fbank)"},
      {segmentation, [](auto path) { writeTinySpeakerEmbedding(path, "feats", 64); },
       emb + ": \"feats\" has 64 filter-bank bands, not 80"},
  };
  for (const Case& c : cases) {
    c.writeSegmentation(folder / "seg.onnx");
    c.writeEmbedding(folder / "emb.onnx");
    try {
      diarization::DiarizerModels::load(folder / "seg.onnx", folder / "emb.onnx", *runtime);
      ADD_FAILURE() << "loaded: " << c.message;
    } catch (const diarization::DiarizerException& error) {
      EXPECT_EQ(error.code(), diarization::DiarizerError::modelCompilationFailed);
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST_F(DiarizerModelsTest, EndToEndModelInputsAreZeroFilledAndHalfEmbeddingsWidened) {
  for (bool half : {false, true}) {
    SCOPED_TRACE(half);
    writeTinySortformer(folder / "sortformer.onnx", half);
    auto models =
        diarization::SortformerModels::load(SortformerConfig(), folder / "sortformer.onnx", *runtime);
    const std::vector<float> chunk(104 * 128, 2.0f);
    const std::vector<float> fifo(3 * 512, -1.0f);
    const auto output = models.runMainModel(chunk, 104, {}, 0, fifo, 3);
    EXPECT_EQ(output.chunkLength, 13);
    ASSERT_EQ(output.chunkEmbeddings.size(), 14u * 512);
    EXPECT_EQ(output.chunkEmbeddings[12 * 512], 2.0f);
    EXPECT_EQ(output.chunkEmbeddings[13 * 512], 0.0f);  // mel frames 104 to 111 are zeros
    ASSERT_EQ(output.predictions.size(), 242u * 4);
    const auto sigmoid = [](float x) { return 1.0f / (1.0f + std::exp(-x)); };
    EXPECT_FLOAT_EQ(output.predictions[0], 0.5f);                  // an empty cache frame
    EXPECT_FLOAT_EQ(output.predictions[188 * 4], sigmoid(-1.0f));  // FIFO frame 0
    EXPECT_FLOAT_EQ(output.predictions[191 * 4], 0.5f);            // after the 3 FIFO frames
    EXPECT_FLOAT_EQ(output.predictions[(228 + 12) * 4 + 3], sigmoid(2.0f));
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
