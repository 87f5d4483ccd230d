// The streaming end-to-end diarizer on the real runtime with tiny graphs in the
// public export's contract, joining cache, FIFO and chunk as the published graph
// does (plain concatenation, masked past the summed lengths): the contract checked
// when the graph loads, the cache and FIFO sent at their valid lengths, chunks sent
// time-major and unnormalised, fixed lengths filled up, and the speakers of a sox
// recording found at their times.

#include <gtest/gtest.h>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyDiarizerModels.h"
#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/diarization/sortformer/SortformerError.h"
#include "speech/testing/SortformerTurns.h"
#include "speech/testing/SpeechLogCapture.h"

namespace vocalframe::platform::testing {
namespace {

using diarization::SortformerConfig;
using diarization::SortformerDiarizer;
using diarization::SortformerModels;
using vocalframe::testing::toneMelBand;
using vocalframe::testing::ToneTurn;

class SortformerOnnxTest : public OnnxRuntimeTest {
 protected:
  std::filesystem::path tiny(const TinySortformerOptions& options = {}) {
    const auto file = folder / "diar_streaming_sortformer_4spk-v2.onnx";
    writeTinySortformer(file, options);
    return file;
  }

  vocalframe::testing::SpeechLogCapture log;
};

// The published graph concatenates whatever rows it is given: the cache and FIFO go at
// their valid lengths (none at the start), so the chunk's predictions follow them.
TEST_F(SortformerOnnxTest, TheCacheAndFifoGoAtTheirValidLengthsAndTheChunkFollowsThem) {
  for (bool half : {false, true}) {
    SCOPED_TRACE(half);
    auto models = SortformerModels::load(SortformerConfig(), tiny({.halfEmbeddings = half}), *runtime);
    // Speaker 0 in every chunk frame, speaker 1 in the three FIFO frames.
    std::vector<float> chunk(104 * 128, -20.0f);
    for (std::size_t t = 0; t < 104; ++t) chunk[t * 128 + toneMelBand(0)] = 2.0f;
    std::vector<float> fifo(3 * 512, -20.0f);
    for (std::size_t f = 0; f < 3; ++f) fifo[f * 512 + toneMelBand(1)] = 2.0f;
    const auto output = models.runMainModel(chunk, 104, {}, 0, fifo, 3);
    EXPECT_EQ(output.chunkLength, 13);
    ASSERT_EQ(output.chunkEmbeddings.size(), 13u * 512);  // the chunk's 104 mel frames, no more
    EXPECT_EQ(output.chunkEmbeddings[12 * 512 + toneMelBand(0)], 2.0f);
    ASSERT_EQ(output.predictions.size(), (3u + 13) * 4);
    // The three FIFO frames come first (the cache is empty), then the 13 chunk frames.
    EXPECT_GT(output.predictions[1], 0.99f);
    EXPECT_LT(output.predictions[0], 0.01f);
    EXPECT_GT(output.predictions[3 * 4], 0.99f);
    EXPECT_LT(output.predictions[3 * 4 + 1], 0.01f);
    EXPECT_GT(output.predictions[15 * 4], 0.99f);

    // Nothing queued yet: the chunk's frames are the first the graph predicts.
    const auto first = models.runMainModel(chunk, 104, {}, 0, {}, 0);
    ASSERT_EQ(first.predictions.size(), 13u * 4);
    EXPECT_GT(first.predictions[0], 0.99f);
  }
}

TEST_F(SortformerOnnxTest, ChunksAreTimeMajorLogMelFramesWithoutNormalisation) {
  SortformerDiarizer diarizer;
  diarizer.initialize(tiny(), *runtime);
  const auto audio = vocalframe::testing::toneRecording({{0, 0.2, 0.6}, {2, 0.1, 0.3}}, 1.1);
  ASSERT_TRUE(diarizer.processSamples(std::span<const float>(audio).first(16880)).has_value());
  // The FIFO holds the first chunk's six core frames: the means of mel frames 8j to 8j + 7 as
  // the graph saw them.
  const auto state = diarizer.state();
  ASSERT_EQ(state.fifoLength, 6);
  eou::NeMoMelSpectrogram mel;
  const auto features = mel.computeFlat(audio).features;
  for (std::size_t j = 0; j < 6; ++j) {
    for (std::size_t m = 0; m < 128; ++m) {
      float sum = 0;
      for (std::size_t t = 8 * j; t < 8 * j + 8; ++t) sum += features[t * 128 + m];
      ASSERT_NEAR(state.fifo[j * 512 + m], sum / 8, 1e-4) << j << ", " << m;
    }
  }
  EXPECT_LT(state.fifo[0], -16.0f);  // silence keeps the log floor: nothing was normalised
}

TEST_F(SortformerOnnxTest, AGraphOutsideTheContractIsRefusedWhenItLoads) {
  const std::string file = (folder / "diar_streaming_sortformer_4spk-v2.onnx").string();
  struct Case {
    TinySortformerOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{.chunkName = "features"},
       file + " has no input \"chunk\" (it has: features, chunk_lengths, spkcache, spkcache_lengths, fifo, "
              "fifo_lengths)"},
      {{.melBands = 80}, file + ": \"chunk\" has 80 mel bands per frame, not 128"},
      {{.chunkFrames = 96},
       file + ": \"chunk\" is fixed at 96 frames, fewer than the 112 mel frames of a chunk with its contexts "
              "of this configuration"},
      // Huge fixed lengths are refused before anything is zero-filled.
      {{.spkcacheFrames = int64_t{1} << 40},
       file + ": \"spkcache\" of shape [1, 1099511627776, 512] takes the graph's arrays past the 1024 MiB a "
              "graph may declare"},
      {{.fifoFrames = int64_t{1} << 62},
       file +
           ": \"fifo\" of shape [1, 4611686018427387904, 512] takes the graph's arrays past the 1024 MiB a "
           "graph may declare"},
  };
  for (const auto& c : cases) {
    tiny(c.options);
    try {
      SortformerModels::load(SortformerConfig(), file, *runtime);
      ADD_FAILURE() << "loaded: " << c.message;
    } catch (const diarization::SortformerException& error) {
      EXPECT_EQ(error.code(), diarization::SortformerError::modelLoadFailed);
      EXPECT_EQ(std::string(error.what()), "Failed to load Sortformer model: " + c.message);
    }
    SortformerDiarizer diarizer;
    EXPECT_THROW(diarizer.initialize(file, *runtime), diarization::SortformerException);
    EXPECT_FALSE(diarizer.isAvailable());
  }
}

TEST_F(SortformerOnnxTest, SpeakersOfASoxRecordingComeOutAtTheirTimes) {
  VOCALFRAME_REQUIRE_TOOL("sox");
  const std::vector<ToneTurn> turns{{0, 0.4, 2.0}, {3, 2.4, 4.0}, {1, 4.5, 5.5}, {2, 5.0, 7.92}};
  const auto samples = vocalframe::testing::soxToneRecording(folder / "sox", turns, 8);
  SortformerConfig noRightContext;
  noRightContext.chunkRightContext = 0;
  struct Case {
    const char* name;
    TinySortformerOptions graph;
    SortformerConfig config;
  };
  const Case cases[] = {
      {"the published graph: free lengths, concatenated", {}, {}},
      {"chunk fixed at 992 mel frames", {.chunkFrames = 992}, {}},
      {"cache and FIFO fixed, packed by the graph",
       {.spkcacheFrames = 188, .fifoFrames = 40, .joining = SortformerJoining::packed},
       {}},
      {"no right context", {}, noRightContext},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SortformerDiarizer diarizer(c.config);
    diarizer.initialize(tiny(c.graph), *runtime);
    vocalframe::testing::expectOneSegmentPerTurn(*diarizer.processComplete(samples), turns);

    // Streamed in uneven pieces after a reset; the segments still open close at finalize().
    diarizer.reset();
    vocalframe::testing::expectOneSegmentPerTurn(
        *vocalframe::testing::diarizeInPieces(diarizer, samples, 5000), turns);
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
