#pragma once
// Times recognition work: wall time and resident memory around an operation,
// kept as `ASRPerformanceMetrics` records and aggregated on request. The
// platform's signpost intervals ("ASR.Operation", "ASR.Component") have no
// counterpart here and are left out. Any thread: records are guarded by a lock,
// which is not held while a measured operation runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speech/asr/ASRPerformanceMetrics.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::asr {

class PerformanceMonitor {
 public:
  using Clock = std::chrono::steady_clock;
  using MemoryReader = std::function<std::optional<uint64_t>()>;

  // Memory comes from the process's resident size unless a test gives another reader.
  explicit PerformanceMonitor(MemoryReader memory = nullptr);

  // Runs `operation`; its error passes through and nothing is recorded.
  template <typename Operation>
  auto measureOperation(const std::string& name, float audioDurationSeconds, Operation&& operation)
      -> std::pair<decltype(operation()), ASRPerformanceMetrics> {
    const auto start = Clock::now();
    const float memoryBefore = residentMegabytes();
    auto value = operation();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {std::move(value), record(name, audioDurationSeconds, elapsed, memoryBefore)};
  }

  template <typename Operation>
  auto measureComponent(const std::string&, Operation&& operation)
      -> std::pair<decltype(operation()), double> {
    const auto start = Clock::now();
    auto value = operation();
    return {std::move(value), std::chrono::duration<double>(Clock::now() - start).count()};
  }

  std::optional<AggregatedMetrics> aggregatedMetrics() const;
  std::vector<ASRPerformanceMetrics> metrics() const;
  void reset();

 private:
  float residentMegabytes() const;
  ASRPerformanceMetrics record(const std::string& name, float audioDurationSeconds, double elapsed,
                               float memoryBefore);

  foundation::AppLogger logger_{"Performance"};
  MemoryReader memory_;
  mutable std::mutex lock;
  std::vector<ASRPerformanceMetrics> metrics_;  // guarded by lock
};

}  // namespace vocalframe::asr
