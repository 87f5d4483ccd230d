#pragma once
// Owns what synthesis needs from its repository: the four loaded graphs of the public
// export (each checked against its contract when loaded), the constants bundle, the
// stock voices read so far and the repository folder. Loading downloads the
// repository when incomplete and repairs a present but damaged one once; the store
// counts as loaded only with all four graphs and the constants.
// Thread-safe: accessors take a lock of their own, and overlapping loads share one
// run. Loading blocks its thread.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/synthesis/PocketTtsConstantsLoader.h"
#include "speech/synthesis/PocketTtsGraphContract.h"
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
  Model textConditioner() const;
  Model flowLmMain() const;
  Model flowLmFlow() const;
  Model mimiDecoder() const;
  std::shared_ptr<const PocketTtsConstantsBundle> constants() const;
  std::filesystem::path repositoryDirectory() const;
  // A stock voice, read once per name as the caller spells it.
  std::shared_ptr<const PocketTtsVoiceData> voiceData(std::string_view voice);

  // Fetches (on first use) and loads the voice-cloning encoder; also fetches the
  // repository when missing and sets the repository folder. An encoder the hub does
  // not serve throws PocketTTSException downloadFailed naming where to place it.
  void loadMimiEncoderIfNeeded();
  Model mimiEncoder() const;
  // Whether the encoder's file is on disk; false until the repository folder is known.
  bool isMimiEncoderCached() const;
  // Clone with the loaded encoder; one encoding at a time per store.
  PocketTtsVoiceData encodeVoiceFile(const std::filesystem::path& audioFile);
  PocketTtsVoiceData encodeVoiceSamples(std::span<const float> samples);

 private:
  struct Models {
    Model textConditioner, flowLmMain, flowLmFlow, mimiDecoder;
  };
  bool isLoaded() const;
  void loadMissing(const std::filesystem::path& repository);
  Model get(Model Models::*which, const char* name) const;
  Model loadGraph(const std::filesystem::path& repository, const char* file,
                  PocketTtsGraphContract::Graph graph);

  PocketTtsModelSources sources_;
  std::filesystem::path cacheDirectory_;
  foundation::AppLogger logger_{"com.vocalframe.tts", "PocketTtsModelStore"};
  std::mutex loading_;  // held for a whole load, so overlapping loads share one
  mutable std::mutex lock_;
  std::optional<Models> models_;                                             // guarded by lock_
  std::shared_ptr<const PocketTtsConstantsBundle> constants_;                // guarded by lock_
  std::map<std::string, std::shared_ptr<const PocketTtsVoiceData>> voices_;  // guarded by lock_
  std::optional<std::filesystem::path> repository_;                          // guarded by lock_
  Model mimiEncoder_;                                                        // guarded by lock_
  std::mutex encoding_;                                                      // one voice encoding at a time
};

}  // namespace vocalframe::synthesis
