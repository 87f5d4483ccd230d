#pragma once
// The optional export of a run's speaker embeddings: one JSON array of every
// embedding with its place in the recording, its PLDA features and the centroid
// it was given. Blocking; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {

struct ExportPayload {
  std::int64_t chunkIndex = 0;
  std::int64_t speakerIndex = 0;
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  double startTime = 0;
  double endTime = 0;
  std::vector<double> embedding256;  // the 32-bit values, each read back exactly
  std::vector<double> rho128;
  std::int64_t cluster = -1;  // the assigned centroid; -1 without an assignment

  TAVRIN_JSON_FIELDS(ExportPayload, chunkIndex, speakerIndex, startFrame, endFrame, startTime, endTime,
                     embedding256, rho128, cluster)
};

// Writes the array to `path`, replacing the file; creates no folder. Throws
// `JsonEncodingError` for a value that is not finite (nothing is written) and
// `std::system_error` when the file cannot be written.
void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                      const std::vector<std::int64_t>& assignments, const std::string& path,
                      const foundation::AppLogger& logger);

}  // namespace vocalframe::diarization::offline
