#include "pipeline/TranscriptionEngine.h"

namespace tavrin::pipeline {

TranscriptionEngineRegistry::TranscriptionEngineRegistry(runtime::Executor& main,
                                                         foundation::UserDefaults& defaults,
                                                         foundation::UnifiedLogSink& systemLog)
    : defaults_(defaults), selected_(main, TranscriptionEngineID::parakeetV3) {
  const auto stored = defaults.string(kSelectedEngineKey);
  const auto selected = std::string(rawValue(TranscriptionEngineID::parakeetV3));
  if (stored && *stored != selected)
    foundation::UnifiedLogger("engineRegistry", systemLog)
        .error("Migrated legacy transcription engine selection from " + *stored + " to " + selected);
  persistSelectedEngine();
}

void TranscriptionEngineRegistry::setSelectedEngineID(TranscriptionEngineID id) {
  selected_ = id;
  persistSelectedEngine();
}

void TranscriptionEngineRegistry::persistSelectedEngine() {
  defaults_.setString(kSelectedEngineKey, std::string(rawValue(selected_.get())));
}

}  // namespace tavrin::pipeline
