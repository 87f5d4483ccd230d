#pragma once
// The one-line description of the host that the model loaders log once per
// process, the facts behind it, and the process's resident memory. The host
// facts come from the kernel (src/platform/posix/HostFacts.cpp). Any thread;
// `SystemInfoReporter` makes concurrent first callers log exactly one line.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "speech/foundation/AppLogger.h"

namespace vocalframe::foundation {

struct HostFacts {
  std::string osVersion;  // for example "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"
  std::string architecture;
  std::optional<std::string> cpuBrand;
  std::optional<std::string> hardwareModel;
  int activeProcessors = 0;
  int totalProcessors = 0;
  uint64_t physicalMemoryBytes = 0;
  bool translated = false;  // running under binary translation
  int physicalCores = 0;    // distinct cores of the online processors (hardware threads folded)
  int affinityCores = 0;    // distinct cores of the calling thread's affinity mask; 0 when unread
  // The control group's CPU quota in cores; none when unlimited.
  std::optional<double> quotaCores = std::nullopt;
};

// The facts of this machine, and of the calling thread's share of it.
HostFacts readHostFacts();

// The smallest CPU quota, in cores, of this process's cgroup v2 group and the groups
// above it (<root>/proc/self/cgroup names the group under <root>/sys/fs/cgroup); none
// when no group has one or the files cannot be read.
std::optional<double> readQuotaCores(const std::filesystem::path& root);

namespace SystemInfo {

// "<os>, arch=<arch>, chip=<chip>, cores=<active>/<total>, mem=<memory>, rosetta=<translated>".
std::string summary(const HostFacts& facts);
std::string summary();
// A kernel variable by its dotted name (/proc/sys), or nothing.
std::optional<std::string> sysctlString(const std::string& name);
std::optional<uint64_t> residentMemoryBytes();
// "16 GB", "1.5 GB", "512 MB": binary units, at most one decimal.
std::string memoryText(uint64_t bytes);
// Logs "Host environment: <summary>" through `logger` once per process.
void logOnce(const AppLogger& logger);

}  // namespace SystemInfo

class SystemInfoReporter {
 public:
  static SystemInfoReporter& shared();
  // Logs "Host environment: " + the summary the first time only.
  void logOnce(const AppLogger& logger, const HostFacts& facts);
  bool didLog() const;
  // Lets the next logOnce log again: for tests that look for the line whatever ran before them.
  void reset();

 private:
  mutable std::mutex lock;
  bool didLog_ = false;  // guarded by lock
};

}  // namespace vocalframe::foundation
