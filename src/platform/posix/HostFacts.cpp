#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/proc/ProcReaders.h"
#include "speech/foundation/SystemInfo.h"

namespace vocalframe::foundation {
namespace {

// The value after "<key>" up to the line's end, with quotes and separators trimmed.
std::optional<std::string> firstValue(const std::string& file, const std::string& key, char separator) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const auto at = line.find(separator, key.size());
    if (at == std::string::npos) continue;
    std::string value = line.substr(at + 1);
    value.erase(0, value.find_first_not_of(" \t\""));
    while (!value.empty() && (value.back() == '"' || value.back() == ' ')) value.pop_back();
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

HostFacts readHostFacts() {
  HostFacts facts;
  utsname names{};
  const bool haveNames = ::uname(&names) == 0;
  const std::string system = firstValue("/etc/os-release", "PRETTY_NAME", '=').value_or("Linux");
  facts.osVersion = haveNames ? system + ", kernel " + names.release : system;
  facts.architecture = haveNames ? names.machine : "unknown";
  facts.cpuBrand = firstValue("/proc/cpuinfo", "model name", ':');
  if (auto model = tavrin::foundation::proc::readHardwareModel(tavrin::foundation::proc::kSystemRoot);
      model != "unknown") {
    facts.hardwareModel = model;
  }
  facts.activeProcessors = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  facts.totalProcessors = static_cast<int>(::sysconf(_SC_NPROCESSORS_CONF));
  facts.physicalMemoryBytes =
      static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(::sysconf(_SC_PAGE_SIZE));
  return facts;
}

std::optional<std::string> SystemInfo::sysctlString(const std::string& name) {
  std::string path = "/proc/sys/";
  for (char c : name) path += c == '.' ? '/' : c;
  std::ifstream in(path);
  std::string value;
  if (!in || !std::getline(in, value) || value.empty()) return std::nullopt;
  return value;
}

}  // namespace vocalframe::foundation
