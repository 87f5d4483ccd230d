#include "speech/diarization/sortformer/SortformerTimeline.h"

#include <algorithm>
#include <cmath>

#include "foundation/RandomSource.h"
#include "speech/diarization/sortformer/SortformerChunkResult.h"

namespace vocalframe::diarization {

SortformerSegment::SortformerSegment(int speakerIndex, int startFrame, int endFrame, bool isFinalized,
                                     float frameDurationSeconds)
    : id(tavrin::foundation::Uuid::random(tavrin::foundation::SystemRandomSource::shared())),
      speakerIndex(speakerIndex),
      startFrame(startFrame),
      endFrame(endFrame),
      isFinalized(isFinalized),
      frameDurationSeconds(frameDurationSeconds) {}

SortformerSegment SortformerSegment::fromSeconds(int speakerIndex, float startTime, float endTime,
                                                 bool isFinalized, float frameDurationSeconds) {
  return {speakerIndex, static_cast<int>(std::round(startTime / frameDurationSeconds)),
          static_cast<int>(std::round(endTime / frameDurationSeconds)), isFinalized, frameDurationSeconds};
}

void SortformerSegment::merge(const SortformerSegment& other) {
  startFrame = std::min(startFrame, other.startFrame);
  endFrame = std::max(endFrame, other.endFrame);
}

SortformerTimeline::SortformerTimeline(SortformerPostProcessingConfig config) : config_(config) { reset(); }

SortformerTimeline::SortformerTimeline(const std::vector<float>& predictions,
                                       SortformerPostProcessingConfig config, bool isComplete)
    : SortformerTimeline(config) {
  const int frames = static_cast<int>(predictions.size()) / config_.numSpeakers;
  updateSegments(predictions, frames, true, true);
  framePredictions = predictions;
  numFrames = frames;
  trimStoredFrames();
  if (isComplete) finalize();
}

void SortformerTimeline::reset() {
  const auto n = static_cast<std::size_t>(config_.numSpeakers);
  framePredictions.clear();
  tentativePredictions.clear();
  numFrames = 0;
  segments.assign(n, {});
  tentativeSegments.assign(n, {});
  activeSpeakers.assign(n, false);
  activeStarts.assign(n, 0);
  recentSegments.assign(n, {0, 0});
  pendingSegments.assign(n, std::nullopt);
}

int SortformerTimeline::numTentativeFrames() const {
  return static_cast<int>(tentativePredictions.size()) / config_.numSpeakers;
}

float SortformerTimeline::duration() const {
  return static_cast<float>(numFrames) * config_.frameDurationSeconds;
}

float SortformerTimeline::totalDuration() const {
  return static_cast<float>(numFrames + numTentativeFrames()) * config_.frameDurationSeconds;
}

void SortformerTimeline::addChunk(const SortformerChunkResult& chunk) {
  framePredictions.insert(framePredictions.end(), chunk.speakerPredictions.begin(),
                          chunk.speakerPredictions.end());
  tentativePredictions = chunk.tentativePredictions;
  for (auto& list : tentativeSegments) list.clear();
  updateSegments(chunk.speakerPredictions, chunk.frameCount, true, false);
  numFrames += chunk.frameCount;
  updateSegments(chunk.tentativePredictions, chunk.tentativeFrameCount, false, true);
  trimStoredFrames();
}

void SortformerTimeline::updateSegments(const std::vector<float>& predictions, int frameCount,
                                        bool isConfirmed, bool closeOpen) {
  // Without frames, open speakers are still closed: a chunk without right
  // context has no tentative frames, and its open segments must reach finalize().
  if (frameCount < 1 && !closeOpen) return;
  const int n = config_.numSpeakers;
  const int padOn = config_.onsetPadFrames;
  const int padOff = config_.offsetPadFrames;
  const int minOn = config_.minFramesOn;
  const int minOff = config_.minFramesOff;
  const float frameSeconds = config_.frameDurationSeconds;
  const int first = numFrames;
  // Segments ending before the horizon can no longer be joined by later frames.
  const int horizon = isConfirmed ? first + frameCount - (padOn + padOff + minOff) : 0;
  const int closeEnd = first + frameCount + padOff;

  for (int s = 0; s < n; ++s) {
    const auto speaker = static_cast<std::size_t>(s);
    bool active = activeSpeakers[speaker];
    int start = activeStarts[speaker];
    auto [lastStart, lastEnd] = recentSegments[speaker];
    auto& finals = segments[speaker];
    auto& tentative = tentativeSegments[speaker];
    auto& pending = pendingSegments[speaker];
    // Where the last emitted segment lives, which a join replaces.
    LastPlace last = !isConfirmed ? LastPlace::tentative : pending ? LastPlace::pending : LastPlace::final;
    const auto settlePending = [&] {
      if (!pending) return;
      pending->isFinalized = true;
      finals.push_back(*pending);
      pending.reset();
    };

    for (int j = 0; j < frameCount; ++j) {
      const int t = first + j;
      const float p = predictions[static_cast<std::size_t>(j * n + s)];
      if (active) {
        if (p >= config_.offsetThreshold) continue;
        const int end = t + padOff;
        if (end - start > minOn) {
          const bool isFinal = isConfirmed && end < horizon;
          SortformerSegment segment(s, start, end, isFinal, frameSeconds);
          if (!isConfirmed) {
            tentative.push_back(segment);
            last = LastPlace::tentative;
          } else {
            // A segment followed by another can no longer be joined.
            settlePending();
            if (isFinal) {
              finals.push_back(segment);
              last = LastPlace::final;
            } else {
              pending = segment;
              last = LastPlace::pending;
            }
          }
          lastStart = start;
          lastEnd = end;
        }
        active = false;
      } else {
        if (!(p > config_.onsetThreshold)) continue;
        start = std::max(t - padOn, 0);
        if (start - lastEnd <= minOff) {
          if (last == LastPlace::final && !finals.empty()) finals.pop_back();
          if (last == LastPlace::pending) pending.reset();
          if (last == LastPlace::tentative && !tentative.empty()) tentative.pop_back();
          start = lastStart;
        }
        active = true;
      }
    }
    if (isConfirmed) {
      activeSpeakers[speaker] = active;
      activeStarts[speaker] = start;
      recentSegments[speaker] = {lastStart, lastEnd};
      if (pending && pending->endFrame < horizon) settlePending();
      if (pending) tentative.insert(tentative.begin(), *pending);
    }
    if (closeOpen && active && start < closeEnd)
      tentative.emplace_back(s, start, closeEnd, false, frameSeconds);
  }
}

void SortformerTimeline::finalize() {
  framePredictions.insert(framePredictions.end(), tentativePredictions.begin(), tentativePredictions.end());
  numFrames += numTentativeFrames();
  tentativePredictions.clear();
  for (std::size_t s = 0; s < segments.size(); ++s) {
    // The tentative segments include each pending one.
    segments[s].insert(segments[s].end(), tentativeSegments[s].begin(), tentativeSegments[s].end());
    tentativeSegments[s].clear();
    pendingSegments[s].reset();
    if (!segments[s].empty() && segments[s].back().durationFrames() < config_.minFramesOn)
      segments[s].pop_back();
  }
  trimStoredFrames();
}

void SortformerTimeline::trimStoredFrames() {
  if (!config_.maxStoredFrames) return;
  const auto keep = static_cast<std::size_t>(std::max(*config_.maxStoredFrames, 0)) *
                    static_cast<std::size_t>(config_.numSpeakers);
  if (framePredictions.size() > keep) {
    framePredictions.erase(framePredictions.begin(),
                           framePredictions.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

float SortformerTimeline::probability(int speaker, int frame) const {
  const int n = config_.numSpeakers;
  const int stored = static_cast<int>(framePredictions.size()) / n;
  const int firstStored = numFrames - stored;
  if (frame >= numFrames || frame < firstStored || speaker < 0 || speaker >= n) return 0;
  return framePredictions[static_cast<std::size_t>((frame - firstStored) * n + speaker)];
}

float SortformerTimeline::tentativeProbability(int speaker, int frame) const {
  const int n = config_.numSpeakers;
  if (frame < 0 || frame >= numTentativeFrames() || speaker < 0 || speaker >= n) return 0;
  return tentativePredictions[static_cast<std::size_t>(frame * n + speaker)];
}

}  // namespace vocalframe::diarization
