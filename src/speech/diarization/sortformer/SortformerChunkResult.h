#pragma once
// What one streaming call of the end-to-end diarizer hands back: the confirmed
// probabilities of its chunks' cores and the newest chunk's tentative
// right-context probabilities, numSpeakers values per frame. A value; any thread.

#include <vector>

namespace vocalframe::diarization {

struct SortformerChunkResult {
  SortformerChunkResult(int startFrame, std::vector<float> speakerPredictions, int frameCount,
                        std::vector<float> tentativePredictions, int tentativeFrameCount)
      : speakerPredictions(std::move(speakerPredictions)),
        frameCount(frameCount),
        startFrame(startFrame),
        tentativePredictions(std::move(tentativePredictions)),
        tentativeFrameCount(tentativeFrameCount) {}

  std::vector<float> speakerPredictions;
  int frameCount = 0;
  int startFrame = 0;  // the first confirmed frame's number in the stream
  std::vector<float> tentativePredictions;
  int tentativeFrameCount = 0;

  int endFrame() const { return startFrame + frameCount; }
  // 0 outside the result's frames or speakers.
  float probability(int speaker, int frame, int speakerCount) const {
    return lookUp(speakerPredictions, frameCount, speaker, frame, speakerCount);
  }
  float tentativeProbability(int speaker, int frame, int speakerCount) const {
    return lookUp(tentativePredictions, tentativeFrameCount, speaker, frame, speakerCount);
  }

 private:
  static float lookUp(const std::vector<float>& values, int frames, int speaker, int frame,
                      int speakerCount) {
    if (frame < 0 || frame >= frames || speaker < 0 || speaker >= speakerCount) return 0;
    const auto at = static_cast<std::size_t>(frame) * static_cast<std::size_t>(speakerCount) +
                    static_cast<std::size_t>(speaker);
    return at < values.size() ? values[at] : 0;
  }
};

}  // namespace vocalframe::diarization
