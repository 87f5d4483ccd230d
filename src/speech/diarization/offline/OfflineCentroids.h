#pragma once
// Around clustering: which embeddings take part, one centroid per speaker from
// the clustering output, every embedding's nearest centroid and the table of
// centroid indices per window and local speaker that reconstruction reads.
// Centroid i becomes speaker "S(i+1)". Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "speech/diarization/offline/OfflineDiarizationRecords.h"

namespace vocalframe::diarization::offline {

using Vectors = std::vector<std::vector<double>>;

// The entry of the cluster table for a local speaker with no assigned embedding.
inline constexpr std::int64_t kNoCluster = -2;
// The assignment of an embedding set aside from clustering.
inline constexpr std::int64_t kUnassigned = -1;
// The entry of the cluster table for a local speaker whose embedding was set aside.
inline constexpr std::int64_t kSetAside = -3;

// Indices of the embeddings whose values are all finite. Throws OfflineDiarizationException
// (processingFailed) when there are embeddings and none is.
std::vector<std::size_t> filterFiniteEmbeddings(const std::vector<TimedEmbedding>& embeddings);

Vectors computeCentroids(const Vectors& vectors, const VBxOutput& clustering,
                         const std::vector<std::int64_t>& labels);
Vectors centroidsFromLabels(const Vectors& vectors, const std::vector<std::int64_t>& labels);
Vectors meanCentroid(const Vectors& vectors);

// The most cosine-similar centroid of every vector; ties keep the lower index.
std::vector<std::int64_t> assignToCentroids(const Vectors& vectors, const Vectors& centroids);

// Embeddings outside `clustered` (increasing indices) lose their centroid, so a
// window whose embedding was unusable is given to no speaker.
void unassignSetAside(std::vector<std::int64_t>& assignments, const std::vector<std::size_t>& clustered);

// Per window, per local speaker: a centroid index, `kSetAside` or `kNoCluster`.
std::vector<std::vector<std::int64_t>> mapChunkSpeakersToCentroids(
    const SegmentationOutput& segmentation, const std::vector<TimedEmbedding>& embeddings,
    const std::vector<std::int64_t>& assignments, std::size_t centroidCount);

}  // namespace vocalframe::diarization::offline
