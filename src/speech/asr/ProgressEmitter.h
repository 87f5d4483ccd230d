#pragma once
// Publishes the progress of a long transcription as a stream of fractions from
// 0.0 to 1.0 that ends normally (after 1.0) or with an error. When a stream
// ends, a fresh one, already holding 0.0, takes its place for the next run.
// Any thread: the emitter's state is guarded by its lock, and a stream's end
// is handled after the lock is released, on the thread that ended it.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/AsyncStream.h"

namespace vocalframe::asr {

class ProgressEmitter : public std::enable_shared_from_this<ProgressEmitter> {
 public:
  using Stream = tavrin::runtime::AsyncStream<double>;

  static std::shared_ptr<ProgressEmitter> make();

  // The current stream, or a new one when there is none.
  std::shared_ptr<Stream> progressStream();
  std::shared_ptr<Stream> startStream();
  // Sends the value limited to 0 ... 1 while a run is active.
  void reportProgress(double progress);
  // Sends 1.0 and ends the stream; without an active run only makes sure a stream exists.
  void finishStream();
  void failStream(std::exception_ptr error);
  bool isActive() const;

 private:
  ProgressEmitter() = default;
  std::shared_ptr<Stream> startStreamLocked(std::unique_lock<std::mutex>& held);
  void handleTermination();

  mutable std::mutex lock;
  std::optional<Stream::Continuation> continuation;  // guarded by lock
  std::shared_ptr<Stream> streamStorage;             // guarded by lock
  bool active = false;                               // guarded by lock
};

}  // namespace vocalframe::asr
