#pragma once
// One sliding-window streaming recogniser per audio source (the microphone and the
// system audio side by side) over models loaded once and shared. An actor: operations
// are tasks on its serial queue; model loading and manager start-up run meanwhile.
// Managers are shared with the caller, who may go on using one after it is removed.

#include <map>
#include <memory>
#include <optional>

#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/AppLogger.h"
#include "speech/streaming/StreamingAsrManager.h"

namespace vocalframe::streaming {

class StreamingAsrSession {
 public:
  using Streams = std::map<asr::AudioSource, std::shared_ptr<StreamingAsrManager>>;

  StreamingAsrSession(tavrin::runtime::Executor& pool, StreamingAsrEngineSource& engines);

  // Loads the shared models unless they are loaded; the loader's failure is thrown.
  tavrin::runtime::Task<> initialize();
  // The source's manager: the existing one (the configuration then goes unused), or a new
  // one started on the shared models. Throws modelsNotLoaded, or the load or start failure.
  tavrin::runtime::Task<std::shared_ptr<StreamingAsrManager>> createStream(asr::AudioSource source,
                                                                           StreamingAsrConfig config);
  tavrin::runtime::Task<std::shared_ptr<StreamingAsrManager>> stream(asr::AudioSource source);
  tavrin::runtime::Task<> removeStream(asr::AudioSource source);
  tavrin::runtime::Task<Streams> activeStreams();
  // Cancels every manager, empties the table and drops the models.
  tavrin::runtime::Task<> cleanup();

 private:
  foundation::AppLogger logger_{"StreamingSession"};
  tavrin::runtime::Executor& pool_;
  StreamingAsrEngineSource& engines_;
  tavrin::runtime::SerialQueue queue_;
  // Touched only on queue_.
  std::optional<asr::AsrModels> loadedModels_;
  Streams streams_;
};

}  // namespace vocalframe::streaming
