#include "foundation/AsyncLogSink.h"

namespace tavrin::foundation {

AsyncLogSink::AsyncLogSink(std::unique_ptr<UnifiedLogSink> writer, std::size_t capacity)
    : writer_(std::move(writer)), capacity_(capacity == 0 ? 1 : capacity), thread_([this] { run(); }) {}

AsyncLogSink::~AsyncLogSink() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void AsyncLogSink::write(UnifiedLogRecord record) noexcept {
  {
    std::lock_guard guard(lock_);
    if (pending_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    try {
      pending_.push_back(std::move(record));
    } catch (...) {
      ++dropped_;
      return;
    }
  }
  wake_.notify_one();
}

std::uint64_t AsyncLogSink::droppedCount() const {
  std::lock_guard guard(lock_);
  return dropped_;
}

void AsyncLogSink::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;
    auto record = std::move(pending_.front());
    pending_.pop_front();
    guard.unlock();
    writer_->write(std::move(record));
    guard.lock();
  }
}

}  // namespace tavrin::foundation
