#pragma once
// A system-log sink that keeps every record in memory: the stand-in for the journal in
// tests of any area. Any thread.

#include <mutex>
#include <vector>

#include "foundation/UnifiedLog.h"

namespace tavrin::foundation {

class CapturingLogSink final : public UnifiedLogSink {
 public:
  void write(UnifiedLogRecord record) noexcept override {
    std::lock_guard guard(lock_);
    try {
      records_.push_back(std::move(record));
    } catch (...) {
    }
  }

  std::vector<UnifiedLogRecord> records() const {
    std::lock_guard guard(lock_);
    return records_;
  }

  std::vector<std::string> messages() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> texts;
    for (const auto& record : records_) texts.push_back(record.message);
    return texts;
  }

  void clear() {
    std::lock_guard guard(lock_);
    records_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<UnifiedLogRecord> records_;  // guarded by lock_
};

}  // namespace tavrin::foundation
