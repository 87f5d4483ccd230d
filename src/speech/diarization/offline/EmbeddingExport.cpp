#include "speech/diarization/offline/EmbeddingExport.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace vocalframe::diarization::offline {

void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                      const std::vector<std::int64_t>& assignments, const std::string& path,
                      const foundation::AppLogger& logger) {
  std::vector<ExportPayload> payloads;
  payloads.reserve(embeddings.size());
  for (std::size_t i = 0; i < embeddings.size(); ++i) {
    const TimedEmbedding& e = embeddings[i];
    ExportPayload payload;
    payload.chunkIndex = e.chunkIndex;
    payload.speakerIndex = e.speakerIndex;
    payload.startFrame = e.startFrame;
    payload.endFrame = e.endFrame;
    payload.startTime = e.startTime;
    payload.endTime = e.endTime;
    payload.embedding256.assign(e.embedding256.begin(), e.embedding256.end());
    payload.rho128 = e.rho128;
    payload.cluster = i < assignments.size() ? assignments[i] : -1;
    payloads.push_back(std::move(payload));
  }
  const std::string text = tavrin::foundation::encodeJson(payloads);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::system_error(errno, std::generic_category(), "Could not open " + path + " for writing");
  out << text;
  out.close();
  if (!out) throw std::system_error(errno, std::generic_category(), "Could not write " + path);
  logger.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path);
}

}  // namespace vocalframe::diarization::offline
