#pragma once
// The speaker-segmentation model as published: raw 16 kHz audio in, float32
// [windows, 1, samples], and per frame the log-probabilities of the 7 powerset
// classes out, float32 [windows, frames, 7] (589 frames for a 10 s window, one
// every 270 samples). One export names them "x" and "y", another
// "input_values" and "logits". Any thread.

#include <functional>
#include <string>

#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

struct SegmentationGraph {
  static constexpr int kPowersetClasses = 7;

  std::string input;
  std::string output;

  // The names `model` uses, its types, ranks and fixed dimensions checked.
  // Throws `foundation::GraphContractMismatch` naming `file` and what differs.
  static SegmentationGraph of(const foundation::MLModel& model, const std::string& file);

  // Tells `segmentation` that its class scores are logits, and `embedding` that its
  // embeddings are screened by the diarizer's own rule; `raise` throws the diarizer's error
  // for a fault. A NaN among the scores would otherwise choose a class by its place alone.
  // Throws `foundation::GraphContractMismatch` for a segmentation model of another contract.
  static void expectOutputs(foundation::MLModel& segmentation, foundation::MLModel& embedding,
                            const std::function<void(const std::string& fault)>& raise);
};

}  // namespace vocalframe::diarization
