#include "speech/streaming/StreamingAsrSession.h"

namespace vocalframe::streaming {

namespace {

using tavrin::runtime::switchTo;
using tavrin::runtime::Task;

}  // namespace

StreamingAsrSession::StreamingAsrSession(tavrin::runtime::Executor& pool, StreamingAsrEngineSource& engines)
    : pool_(pool), engines_(engines), queue_(pool) {
  logger_.info("Created new StreamingAsrSession");
}

Task<> StreamingAsrSession::initialize() {
  co_await switchTo(queue_);
  if (loadedModels_) {
    logger_.info("Models already loaded, skipping initialization");
    co_return;
  }
  logger_.info("Loading ASR models for session...");
  co_await switchTo(pool_);
  std::optional<asr::AsrModels> models;
  std::exception_ptr failure;
  try {
    models = engines_.loadModels();
  } catch (...) {
    failure = std::current_exception();
  }
  co_await switchTo(queue_);
  if (failure) std::rethrow_exception(failure);
  loadedModels_ = std::move(models);
  logger_.info("ASR models loaded successfully");
}

Task<std::shared_ptr<StreamingAsrManager>> StreamingAsrSession::createStream(asr::AudioSource source,
                                                                             StreamingAsrConfig config) {
  co_await switchTo(queue_);
  if (const auto existing = streams_.find(source); existing != streams_.end()) {
    logger_.warning("Stream already exists for source: " + caseName(source) + ". Returning existing stream.");
    co_return existing->second;
  }
  if (!loadedModels_) {
    auto loading = initialize();
    co_await loading;
  }
  if (!loadedModels_) throw StreamingAsrException::modelsNotLoaded();
  logger_.info("Creating new stream for source: " + caseName(source));
  auto manager = std::make_shared<StreamingAsrManager>(pool_, engines_, config);
  auto starting = manager->startWithModels(*loadedModels_, source);
  co_await starting;
  streams_[source] = manager;
  co_return manager;
}

Task<std::shared_ptr<StreamingAsrManager>> StreamingAsrSession::stream(asr::AudioSource source) {
  co_await switchTo(queue_);
  const auto found = streams_.find(source);
  co_return found == streams_.end() ? nullptr : found->second;
}

Task<> StreamingAsrSession::removeStream(asr::AudioSource source) {
  co_await switchTo(queue_);
  if (streams_.erase(source) > 0) logger_.info("Removed stream for source: " + caseName(source));
}

Task<StreamingAsrSession::Streams> StreamingAsrSession::activeStreams() {
  co_await switchTo(queue_);
  co_return streams_;
}

Task<> StreamingAsrSession::cleanup() {
  co_await switchTo(queue_);
  logger_.info("Cleaning up StreamingAsrSession...");
  const Streams streams = streams_;
  for (const auto& [source, manager] : streams) {
    auto cancelling = manager->cancel();
    co_await cancelling;
    logger_.info("Cancelled stream for source: " + caseName(source));
  }
  streams_.clear();
  loadedModels_.reset();
  logger_.info("StreamingAsrSession cleanup complete");
}

}  // namespace vocalframe::streaming
