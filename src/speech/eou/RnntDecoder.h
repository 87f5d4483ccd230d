#pragma once
// Greedy transducer decoding for the end-of-utterance recogniser: a one-layer LSTM
// prediction network ("decoder") and a joint network that returns the arg-max token
// ("joint_decision", fed one encoder frame as "encoder" and one decoder step as
// "decoder"). Blank (1026) moves to the next encoder frame; the end-of-utterance
// token (1024) stops decoding at once and is reported instead of emitted; the
// end-of-backchannel token (1025) moves the state as any other token but is no text.
// The LSTM state and the last token carry from call to call, so one instance follows
// one stream. One
// owner at a time (the recogniser's actor); nothing is locked here.

#include <memory>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::eou {

struct DecodeResult {
  std::vector<int> tokenIds;  // never 1024, 1025 or 1026
  bool eouDetected = false;
};

class RnntDecoder {
 public:
  static constexpr int blankId = 1026;
  static constexpr int eouId = 1024;
  static constexpr int eobId = 1025;
  static constexpr const char* jointEncoderInput = "encoder";
  static constexpr const char* jointDecoderInput = "decoder";
  static constexpr int maxSymbolsPerStep = 2;
  static constexpr int hiddenSize = 640;
  static constexpr int layers = 1;

  RnntDecoder(std::shared_ptr<foundation::MLModel> decoderModel,
              std::shared_ptr<foundation::MLModel> jointModel);

  // Zero LSTM state; the last token becomes blank.
  void resetState();

  // Decodes frames startFrame … end − 1 of `encoderOutput` ([1, D, T]), end = T when
  // `useAllFrames`, else min(T, frameBudget). Throws a prediction's error, or
  // ASRException processingFailed when a model lacks an output it must give; tokens of
  // the call are then lost while the state changes made for them stay.
  DecodeResult decode(const foundation::MultiArray& encoderOutput, int startFrame, int frameBudget,
                      bool useAllFrames);

  int lastToken() const { return lastToken_; }
  const foundation::MultiArray& hState() const { return hState_; }
  const foundation::MultiArray& cState() const { return cState_; }

 private:
  struct Attempt {
    int token = 0;
    foundation::ZeroCopyFeatureProvider decoderOutput;
  };
  Attempt attempt(const foundation::MultiArray& encoderStep);
  void acceptState(const foundation::ZeroCopyFeatureProvider& decoderOutput);

  std::shared_ptr<foundation::MLModel> decoderModel_;
  std::shared_ptr<foundation::MLModel> jointModel_;
  foundation::MultiArray hState_;
  foundation::MultiArray cState_;
  // The decoder writes its new states here; an emitted token swaps them in.
  foundation::MultiArray hNext_;
  foundation::MultiArray cNext_;
  foundation::MultiArray targets_;
  foundation::MultiArray targetLength_;
  int lastToken_ = blankId;
};

// Element 0 of an integer or float array as an integer. Throws ASRException
// processingFailed for an empty array or another element type.
int firstElementAsInteger(const foundation::MultiArray& array);

}  // namespace vocalframe::eou
