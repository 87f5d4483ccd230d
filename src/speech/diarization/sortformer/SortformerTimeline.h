#pragma once
// The end-to-end diarizer's timeline: confirmed frame predictions, the latest
// tentative ones, and per-speaker segments made with a hysteresis (on above
// the onset threshold, off below the offset threshold), pads, minimum lengths
// and joins of close segments. Frames are model frames numbered from 0. No lock:
// the diarizer changes its timeline under its own lock, so a holder may read it
// only while no diarizer call runs.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Uuid.h"
#include "speech/diarization/SortformerPostProcessingConfig.h"

namespace vocalframe::diarization {

struct SortformerChunkResult;

struct SortformerSegment {
  // A new random `id`.
  SortformerSegment(int speakerIndex, int startFrame, int endFrame, bool isFinalized,
                    float frameDurationSeconds = 0.08f);
  // Times become the nearest frames, halves away from zero.
  static SortformerSegment fromSeconds(int speakerIndex, float startTime, float endTime, bool isFinalized,
                                       float frameDurationSeconds = 0.08f);

  tavrin::foundation::Uuid id;
  int speakerIndex = 0;
  int startFrame = 0;
  int endFrame = 0;  // exclusive
  bool isFinalized = false;
  float frameDurationSeconds = 0.08f;

  float startTime() const { return frameDurationSeconds * static_cast<float>(startFrame); }
  float endTime() const { return frameDurationSeconds * static_cast<float>(endFrame); }
  float duration() const { return frameDurationSeconds * static_cast<float>(endFrame - startFrame); }
  int durationFrames() const { return endFrame - startFrame; }
  std::string speakerLabel() const { return "Speaker " + std::to_string(speakerIndex); }
  // Touching segments overlap.
  bool overlaps(const SortformerSegment& other) const {
    return endFrame >= other.startFrame && other.endFrame >= startFrame;
  }
  void merge(const SortformerSegment& other);
  void extendEnd(int frame) { endFrame = std::max(endFrame, frame); }
  void extendStart(int frame) { startFrame = std::min(startFrame, frame); }
};

class SortformerTimeline {
 public:
  explicit SortformerTimeline(SortformerPostProcessingConfig config = {});
  // The timeline of a whole recording: every frame confirmed, the open
  // segments closed, and, when `isComplete`, finalized.
  SortformerTimeline(const std::vector<float>& predictions, SortformerPostProcessingConfig config,
                     bool isComplete);
  virtual ~SortformerTimeline() = default;

  virtual void addChunk(const SortformerChunkResult& chunk);
  // The segment rules over `frameCount` frames of `predictions` numbered from `numFrames`.
  virtual void updateSegments(const std::vector<float>& predictions, int frameCount, bool isConfirmed,
                              bool closeOpen);
  // Makes everything tentative permanent at the end of a stream.
  virtual void finalize();
  virtual void reset();
  virtual void trimStoredFrames();
  // 0 outside the stored confirmed frames (including frames trimmed away).
  virtual float probability(int speaker, int frame) const;
  virtual float tentativeProbability(int speaker, int frame) const;

  const SortformerPostProcessingConfig& config() const { return config_; }
  int numTentativeFrames() const;
  float duration() const;
  float totalDuration() const;

  std::vector<float> framePredictions;
  std::vector<float> tentativePredictions;
  int numFrames = 0;
  std::vector<std::vector<SortformerSegment>> segments;           // final, per speaker
  std::vector<std::vector<SortformerSegment>> tentativeSegments;  // rebuilt with every chunk
  std::vector<bool> activeSpeakers;
  std::vector<int> activeStarts;
  std::vector<std::pair<int, int>> recentSegments;  // (start, end) of each speaker's last segment
  // Each speaker's confirmed segment that a join may still extend: it is shown
  // among the tentative segments and becomes final once it ends before the
  // frames that can still join it.
  std::vector<std::optional<SortformerSegment>> pendingSegments;

 private:
  enum class LastPlace { final, pending, tentative };

  SortformerPostProcessingConfig config_;
};

}  // namespace vocalframe::diarization
