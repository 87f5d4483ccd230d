#include "speech/foundation/SystemInfo.h"

#include <cstdio>

#include "foundation/ProcessMetrics.h"
#include "platform/proc/ProcReaders.h"

namespace vocalframe::foundation {

std::string SystemInfo::summary(const HostFacts& facts) {
  const std::string chip = facts.cpuBrand.value_or(facts.hardwareModel.value_or("UnknownChip"));
  return facts.osVersion + ", arch=" + facts.architecture + ", chip=" + chip +
         ", cores=" + std::to_string(facts.activeProcessors) + "/" + std::to_string(facts.totalProcessors) +
         ", mem=" + memoryText(facts.physicalMemoryBytes) +
         ", rosetta=" + (facts.translated ? "true" : "false");
}

std::string SystemInfo::summary() { return summary(readHostFacts()); }

std::optional<uint64_t> SystemInfo::residentMemoryBytes() {
  const auto self = tavrin::foundation::proc::currentProcess();
  auto metrics = tavrin::foundation::ProcessMetrics::read(self.pid, self.name);
  if (!metrics) return std::nullopt;
  return metrics->residentBytes;
}

std::string SystemInfo::memoryText(uint64_t bytes) {
  static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string number = text;
  if (number.size() > 2 && number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + units[unit];
}

void SystemInfo::logOnce(const AppLogger& logger) {
  SystemInfoReporter::shared().logOnce(logger, readHostFacts());
}

SystemInfoReporter& SystemInfoReporter::shared() {
  static SystemInfoReporter reporter;
  return reporter;
}

void SystemInfoReporter::logOnce(const AppLogger& logger, const HostFacts& facts) {
  {
    std::lock_guard guard(lock);
    if (didLog_) return;
    didLog_ = true;
  }
  logger.info("Host environment: " + SystemInfo::summary(facts));
}

void SystemInfoReporter::reset() {
  std::lock_guard guard(lock);
  didLog_ = false;
}

bool SystemInfoReporter::didLog() const {
  std::lock_guard guard(lock);
  return didLog_;
}

}  // namespace vocalframe::foundation
