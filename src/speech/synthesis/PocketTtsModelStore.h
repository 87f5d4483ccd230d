#pragma once
// Owns what synthesis needs from its repository: the four loaded models, the
// constants bundle, the stock voice prompts read so far and the repository folder.
// Loading downloads the repository when incomplete and repairs a present but damaged
// one once; the store counts as loaded only with all four models and the constants.
// Thread-safe: accessors take a lock of their own, and overlapping loads share one
// run. Loading blocks its thread.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/synthesis/PocketTtsConstantsLoader.h"
#include "speech/synthesis/PocketTtsVoiceData.h"

namespace vocalframe::synthesis {

struct PocketTtsModelSources {
  foundation::ModelRuntime& runtime;
  foundation::DownloadUtils& downloads;
};

class PocketTtsModelStore {
 public:
  using Model = std::shared_ptr<foundation::MLModel>;

  // `cacheDirectory` is where "Models/pocket-tts" lives ($HOME/.cache/vocalframe in use).
  PocketTtsModelStore(PocketTtsModelSources sources, std::filesystem::path cacheDirectory);

  // Returns at once when loaded. Throws the downloader's, the runtime's and the
  // constants loader's errors.
  void loadIfNeeded();

  // Throw PocketTTSException (modelNotFound) naming what is not loaded.
  Model condStep() const;
  Model flowlmStep() const;
  Model flowDecoder() const;
  Model mimiDecoder() const;
  std::shared_ptr<const PocketTtsConstantsBundle> constants() const;
  std::filesystem::path repositoryDirectory() const;
  // A stock voice, read once per name as the caller spells it.
  std::shared_ptr<const PocketTtsVoiceData> voiceData(std::string_view voice);

 private:
  struct Models {
    Model condStep, flowlmStep, flowDecoder, mimiDecoder;
  };
  bool isLoaded() const;
  void loadMissing(const std::filesystem::path& repository);
  Model get(Model Models::*which, const char* name) const;

  PocketTtsModelSources sources_;
  std::filesystem::path cacheDirectory_;
  foundation::AppLogger logger_{"com.vocalframe.tts", "PocketTtsModelStore"};
  std::mutex loading_;  // held for a whole load, so overlapping loads share one
  mutable std::mutex lock_;
  std::optional<Models> models_;                                             // guarded by lock_
  std::shared_ptr<const PocketTtsConstantsBundle> constants_;                // guarded by lock_
  std::map<std::string, std::shared_ptr<const PocketTtsVoiceData>> voices_;  // guarded by lock_
  std::optional<std::filesystem::path> repository_;                          // guarded by lock_
};

}  // namespace vocalframe::synthesis
