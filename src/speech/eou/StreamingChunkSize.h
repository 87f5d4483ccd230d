#pragma once
// The chunk geometry of the end-of-utterance recogniser, chosen once per instance:
// samples fed to the front end per step, the log-mel frames they give, the encoder
// frames decoded per step and how far the stream advances per step. The public export
// of the model is made for 320 ms chunks (Repo::parakeetEou320); no public repository
// serves one for 160 ms or 1600 ms chunks, so those run only on files the caller places.
// Plain values; any thread.

#include <string_view>

namespace vocalframe::eou {

enum class StreamingChunkSize { ms160, ms320, ms1600 };

struct StreamingChunkGeometry {
  std::string_view variantName;
  int chunkSamples;
  int melFrames;   // (chunkSamples + 112) / 160 + 1
  int durationMs;  // chunkSamples / 16, as the start-up line reports it
  int encoderFrames;
  int shiftSamples;
};

constexpr StreamingChunkGeometry geometry(StreamingChunkSize size) {
  switch (size) {
    case StreamingChunkSize::ms160:
      return {"160ms", 2560, 17, 160, 2, 1280};
    case StreamingChunkSize::ms320:
      return {"320ms", 10080, 64, 630, 4, 5120};
    case StreamingChunkSize::ms1600:
      return {"1600ms", 50928, 320, 3183, 20, 25600};
  }
  return {"160ms", 2560, 17, 160, 2, 1280};
}

}  // namespace vocalframe::eou
