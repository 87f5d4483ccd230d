#include "pipeline/TranscriptionEngine.h"

namespace tavrin::pipeline {

TranscriptionEngineRegistry::TranscriptionEngineRegistry(runtime::Executor& main,
                                                         foundation::UserDefaults& defaults,
                                                         foundation::UnifiedLogSink& systemLog)
    : defaults_(defaults), selected_(main, TranscriptionEngineID::parakeetV3) {
  const auto stored = defaults.object(kSelectedEngineKey);
  const auto* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
  const auto selected = std::string(rawValue(TranscriptionEngineID::parakeetV3));
  if (text != nullptr && *text != selected)
    foundation::UnifiedLogger("engineRegistry", systemLog)
        .error("Migrated legacy transcription engine selection from " + *text + " to " + selected);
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
