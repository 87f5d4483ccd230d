#include "speech/asr/PerformanceMonitor.h"

#include <algorithm>

#include "speech/foundation/SystemInfo.h"

namespace vocalframe::asr {

PerformanceMonitor::PerformanceMonitor(MemoryReader memory)
    : memory_(memory ? std::move(memory) : MemoryReader(foundation::SystemInfo::residentMemoryBytes)) {}

float PerformanceMonitor::residentMegabytes() const {
  return static_cast<float>(memory_().value_or(0)) / 1024.0f / 1024.0f;
}

ASRPerformanceMetrics PerformanceMonitor::record(const std::string& name, float audioDurationSeconds,
                                                 double elapsed, float memoryBefore) {
  ASRPerformanceMetrics metrics;
  metrics.totalProcessingTime = elapsed;
  metrics.rtfx = audioDurationSeconds / static_cast<float>(elapsed);
  metrics.peakMemoryMB = std::max(memoryBefore, residentMegabytes());
  {
    std::lock_guard held(lock);
    metrics_.push_back(metrics);
  }
  logger_.info(name + " completed: " + metrics.summary());
  return metrics;
}

std::optional<AggregatedMetrics> PerformanceMonitor::aggregatedMetrics() const {
  std::lock_guard held(lock);
  if (metrics_.empty()) return std::nullopt;
  AggregatedMetrics aggregate;
  float rtfxSum = 0;
  double timeSum = 0;
  for (const auto& record : metrics_) {
    rtfxSum += record.rtfx;
    timeSum += record.totalProcessingTime;
    aggregate.maxMemoryMB = std::max(aggregate.maxMemoryMB, record.peakMemoryMB);
  }
  const auto n = static_cast<int>(metrics_.size());
  aggregate.averageRTFx = rtfxSum / static_cast<float>(n);
  aggregate.averageProcessingTime = timeSum / n;
  aggregate.sampleCount = n;
  return aggregate;
}

std::vector<ASRPerformanceMetrics> PerformanceMonitor::metrics() const {
  std::lock_guard held(lock);
  return metrics_;
}

void PerformanceMonitor::reset() {
  std::lock_guard held(lock);
  metrics_.clear();
}

}  // namespace vocalframe::asr
