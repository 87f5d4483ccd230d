#pragma once
// Readers of the kernel's /proc and /sys files and of /etc/os-release. Each takes the
// file-system root so that tests can point it at fixture trees. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/ProcessMetrics.h"

namespace tavrin::foundation::proc {

inline const std::filesystem::path kSystemRoot = "/";

struct CurrentProcess {
  std::int32_t pid = 0;
  std::string name;
};
CurrentProcess currentProcess();

// The running executable (/proc/self/exe); empty when it cannot be read.
std::filesystem::path executablePath();

// From <root>/proc/<pid>/stat and statm; none for a pid below 1, a missing process or
// a zombie (state Z or X).
std::optional<ProcessMetrics> readProcessMetrics(const std::filesystem::path& root, std::int32_t pid,
                                                 std::string name);

// <root>/sys/class/dmi/id/product_name, else "unknown".
std::string readHardwareModel(const std::filesystem::path& root);

// The system's release as major.minor.patch (missing parts are 0): <root>/etc/debian_version
// when it holds a number (it keeps Debian's point release), else VERSION_ID of
// <root>/etc/os-release, else "0.0.0".
std::string readOsVersion(const std::filesystem::path& root);

// The system's human-readable name and version, PRETTY_NAME of <root>/etc/os-release
// without its quotes, else "Linux".
std::string readOsPrettyName(const std::filesystem::path& root);

// The host name the kernel reports (<root>/proc/sys/kernel/hostname, as gethostname
// gives it), else "localhost".
std::string readHostName(const std::filesystem::path& root);

}  // namespace tavrin::foundation::proc
