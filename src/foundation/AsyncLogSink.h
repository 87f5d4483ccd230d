#pragma once
// Puts a slow system-log writer behind a bounded queue served by a thread of its own, so
// that a stalled or absent log daemon never delays the caller. When the queue is full the
// new record is dropped and counted. `write` is safe from any thread and never blocks.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/UnifiedLog.h"

namespace tavrin::foundation {

class AsyncLogSink final : public UnifiedLogSink {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024;

  explicit AsyncLogSink(std::unique_ptr<UnifiedLogSink> writer, std::size_t capacity = kDefaultCapacity);
  // Writes what is queued, then stops the thread.
  ~AsyncLogSink() override;

  void write(UnifiedLogRecord record) noexcept override;

  // Records dropped because the queue was full.
  std::uint64_t droppedCount() const;

 private:
  void run();

  std::unique_ptr<UnifiedLogSink> writer_;
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<UnifiedLogRecord> pending_;  // guarded by lock_
  std::uint64_t dropped_ = 0;             // guarded by lock_
  bool stopping_ = false;                 // guarded by lock_
  std::thread thread_;
};

}  // namespace tavrin::foundation
