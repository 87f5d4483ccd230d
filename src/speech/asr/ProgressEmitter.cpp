#include "speech/asr/ProgressEmitter.h"

#include <algorithm>

namespace vocalframe::asr {

std::shared_ptr<ProgressEmitter> ProgressEmitter::make() {
  return std::shared_ptr<ProgressEmitter>(new ProgressEmitter());
}

std::shared_ptr<ProgressEmitter::Stream> ProgressEmitter::progressStream() { return startStream(); }

std::shared_ptr<ProgressEmitter::Stream> ProgressEmitter::startStream() {
  std::unique_lock held(lock);
  return startStreamLocked(held);
}

std::shared_ptr<ProgressEmitter::Stream> ProgressEmitter::startStreamLocked(
    std::unique_lock<std::mutex>& held) {
  if (streamStorage) return streamStorage;
  auto [stream, producer] = Stream::make();
  streamStorage = std::make_shared<Stream>(std::move(stream));
  continuation = producer;
  active = true;
  producer.yield(0.0);
  auto result = streamStorage;
  held.unlock();
  // Installed outside the lock: a stream that has already ended runs the hook at once.
  producer.onTermination([weak = weak_from_this()](tavrin::runtime::StreamTermination) {
    if (auto emitter = weak.lock()) emitter->handleTermination();
  });
  return result;
}

void ProgressEmitter::reportProgress(double progress) {
  std::lock_guard held(lock);
  if (active && continuation) continuation->yield(std::clamp(progress, 0.0, 1.0));
}

void ProgressEmitter::finishStream() {
  std::optional<Stream::Continuation> ending;
  {
    std::unique_lock held(lock);
    if (!active) {
      startStreamLocked(held);
      return;
    }
    ending = continuation;
  }
  if (ending) {
    ending->yield(1.0);
    ending->finish();
  }
}

void ProgressEmitter::failStream(std::exception_ptr error) {
  std::optional<Stream::Continuation> ending;
  {
    std::lock_guard held(lock);
    ending = continuation;
  }
  if (ending) ending->fail(std::move(error));
}

bool ProgressEmitter::isActive() const {
  std::lock_guard held(lock);
  return active;
}

void ProgressEmitter::handleTermination() {
  std::unique_lock held(lock);
  continuation.reset();
  streamStorage.reset();
  active = false;
  startStreamLocked(held);
}

}  // namespace vocalframe::asr
