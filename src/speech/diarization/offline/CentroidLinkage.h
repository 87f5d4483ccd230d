#pragma once
// Builds the merge tree of n vectors by centroid linkage, bottom-up, keeping
// only O(n·d) memory (no pairwise distance matrix). Pure function; any thread.

#include <cstddef>
#include <cstdint>

namespace vocalframe::diarization::offline {

// Status of one `centroidLinkage` call.
enum class LinkageStatus : std::int32_t {
  ok = 0,
  nullBuffer = 1,  // also: a zero dimension
  sizeOutOfRange = 2,
  outputTooSmall = 3,
  outOfMemory = 4,
  notANumber = 5,  // a distance came out NaN, or another standard exception
  unknownFailure = 255,
};

// `data`: n × `dimension` doubles, row-major. `output`: room for
// `outputCapacity` doubles, of which 4(n − 1) are written: per merge, in merge
// order, the smaller and the larger node number, the centroid distance and the
// size of the new cluster. Node n + i is the cluster made by row i. Rows keep
// merge order, so a later merge may be closer than an earlier one.
LinkageStatus centroidLinkage(const double* data, std::size_t n, std::size_t dimension, double* output,
                              std::size_t outputCapacity) noexcept;

}  // namespace vocalframe::diarization::offline
