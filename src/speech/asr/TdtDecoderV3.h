#pragma once
// The token-and-duration greedy decoder: turns the encoder output of one model
// window into token ids, each with its encoder frame and confidence. The joint
// model names the most likely token and how many frames to move on, so blank
// stretches are crossed in jumps. One decoder per inference call, on the
// calling thread; the decoder state passed in is held for the whole call.

#include <optional>
#include <string>
#include <vector>

#include "speech/asr/ASRConfig.h"
#include "speech/asr/TdtDecoderState.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::asr {

struct TdtHypothesis {
  float score = 0;
  std::vector<int> ySequence;
  std::optional<TdtDecoderState> decState;
  std::vector<int> timestamps;
  // Always empty: the decoder does not report durations.
  std::vector<int> tokenDurations;
  std::vector<float> tokenConfidences;
  std::optional<int> lastToken;
};

// Last tokens after which a carried decoder output is never kept.
inline constexpr int kBoundaryTokenIds[] = {7883, 7952, 7948};

class TdtDecoderV3 {
 public:
  TdtDecoderV3(foundation::AppLogger logger, ASRConfig config);

  // Decodes frames C ..< min(F, E) of `encoderOutput`; token frames are offset
  // by G. The last window of a recording also flushes its final frames.
  // Throws `ASRException` and the models' errors.
  TdtHypothesis decode(const foundation::MultiArray& encoderOutput, int encoderSequenceLength,
                       int validFrames, foundation::MLModel& decoderModel, foundation::MLModel& jointModel,
                       TdtDecoderState& decoderState, int contextFrames = 0, bool isLastChunk = false,
                       int globalFrameOffset = 0);

  // Copies a [1, 640, 1] or [1, 1, 640] decoder output into `destination`
  // ([1, 640, 1]). Throws `ASRException`.
  static void prepareDecoderProjection(const foundation::MultiArray& source,
                                       const foundation::MultiArray& destination);
  static int mapDurationBin(int index, const std::vector<int>& bins);
  static foundation::MultiArray extractFeatureValue(const foundation::FeatureProvider& output,
                                                    const std::string& name, const std::string& message);

 private:
  foundation::AppLogger logger_;
  ASRConfig config_;
};

// "1x640x1".
std::string multiArrayShapeDescription(const foundation::MultiArray& array);

}  // namespace vocalframe::asr
