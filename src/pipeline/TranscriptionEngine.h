#pragma once
// The transcription engine's identity, the registry that keeps the selection in
// the settings, and one report of the engine's warm-up progress. The registry
// is made and used on the main executor; the values go anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonEnum.h"
#include "foundation/UnifiedLog.h"
#include "foundation/UserDefaults.h"
#include "runtime/Published.h"

namespace tavrin::pipeline {

enum class TranscriptionEngineID { parakeetV3 };
TAVRIN_JSON_ENUM(TranscriptionEngineID, parakeetV3)

inline std::string_view rawValue(TranscriptionEngineID id) { return foundation::wireValue(id); }

struct TranscriptionWarmupProgress {
  enum class Phase { downloading, loading };

  Phase phase = Phase::loading;
  std::optional<double> fractionCompleted;
  std::optional<std::int64_t> completedBytes;
  std::optional<std::int64_t> totalBytes;
  std::optional<int> completedFiles;
  std::optional<int> totalFiles;
  std::optional<std::string> detail;
  std::optional<bool> reusedCachedFiles;
  // While the download waits because the model hub limits its requests: the wait it asked for.
  std::optional<std::int64_t> rateLimitWaitSeconds;

  bool operator==(const TranscriptionWarmupProgress&) const = default;
};
TAVRIN_JSON_ENUM(TranscriptionWarmupProgress::Phase, downloading, loading)

inline std::string_view rawValue(TranscriptionWarmupProgress::Phase phase) {
  return foundation::wireValue(phase);
}

class TranscriptionEngineRegistry {
 public:
  static constexpr std::string_view kSelectedEngineKey = "selectedTranscriptionEngine";

  // Selects the one engine and stores it, replacing (and reporting to the
  // system log) any other stored selection.
  TranscriptionEngineRegistry(runtime::Executor& main, foundation::UserDefaults& defaults,
                              foundation::UnifiedLogSink& systemLog = foundation::systemUnifiedLog());

  const runtime::Published<TranscriptionEngineID>& selectedEngineID() const { return selected_; }
  runtime::Published<TranscriptionEngineID>& selectedEngineID() { return selected_; }
  // Publishes the selection, then stores it.
  void setSelectedEngineID(TranscriptionEngineID id);
  void persistSelectedEngine();

 private:
  foundation::UserDefaults& defaults_;
  runtime::Published<TranscriptionEngineID> selected_;
};

}  // namespace tavrin::pipeline
