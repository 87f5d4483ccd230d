#pragma once
// The tray app's speech engines, given to the app state at start-up: the recogniser (Parakeet
// v3 over the model cache, which fetches missing models from the model registry through the
// app's HTTP client, with vocabulary boosting over the published CTC model from the same
// cache, fetched once the dictionary has terms), the maker of live preview decoders (each a
// recogniser of its own over the same cache) and the loader of the voice activity detector. All run on ONNX
// Runtime, loaded from its configured library at the first model load, off the main thread. A model download
// ends early when the warm-up that asked for it is cancelled or when `stop()` is called, so quitting never
// waits on the network. Made and stopped on the main thread; what it hands out keeps alive everything it
// uses.

#include <memory>

#include "app/AppStateServices.h"

namespace tavrin::ui::shell {

class SpeechEngines {
 public:
  SpeechEngines(runtime::Executor& main, runtime::Executor& background,
                std::shared_ptr<foundation::HttpClient> http, std::shared_ptr<foundation::DiagnosticLog> log);
  ~SpeechEngines();
  SpeechEngines(const SpeechEngines&) = delete;
  SpeechEngines& operator=(const SpeechEngines&) = delete;

  // Sets the services' recogniser, preview decoder maker and detector loader.
  void fill(app::AppStateServices& services) const;
  // Ends every model download now and later; a model load in progress runs to its end.
  void stop();

  struct Room;

 private:
  std::shared_ptr<Room> room_;
};

}  // namespace tavrin::ui::shell
