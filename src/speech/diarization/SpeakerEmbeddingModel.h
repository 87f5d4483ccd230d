#pragma once
// The speaker-embedding model as published: filter-bank features in, "feats"
// float32 [batch, frames, 80], one embedding per row out, "embs" float32
// [batch, 256]. The graph pools over every frame it is given, so a speaker's
// frames are chosen before it runs: the filter bank of the whole window, each
// band's mean over the window removed, then only the frames the speaker's
// mask marks. One window and its speakers at a time per instance; any thread.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "speech/diarization/KaldiFbank.h"
#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

class SpeakerEmbeddingModel {
 public:
  static constexpr const char* kInput = "feats";
  static constexpr const char* kOutput = "embs";
  static constexpr std::size_t kEmbeddingSize = 256;
  // A filter-bank frame goes to the model when its mask weight reaches this.
  static constexpr float kMaskThreshold = 0.5f;

  // Throws `foundation::GraphContractMismatch` naming `file` and what differs.
  static void checkContract(const foundation::MLModel& model, const std::string& file);

  explicit SpeakerEmbeddingModel(std::shared_ptr<foundation::MLModel> model);

  // The features of the window the next embeddings are taken from.
  void setWindow(std::span<const float> samples);

  // The embedding of the window's frames that `mask` marks. The mask's values
  // cover the window evenly; a filter-bank frame takes the value under its
  // centre. Empty when no frame is marked (the model is not run); 256 zeros
  // when the model gives no "embs". Throws the runtime's errors.
  std::vector<float> embed(std::span<const float> mask);

  std::size_t windowFrames() const { return features_.size() / KaldiFbank::kBands; }

 private:
  std::shared_ptr<foundation::MLModel> model_;
  KaldiFbank fbank_;
  foundation::ANEMemoryOptimizer memoryOptimizer_;
  std::vector<float> features_;
  std::size_t windowSamples_ = 0;
};

}  // namespace vocalframe::diarization
