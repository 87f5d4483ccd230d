#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <utility>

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

// Online processors that share a core (hardware threads) count once.
int physicalCores(int onlineProcessors) {
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu = 0; cpu < onlineProcessors; ++cpu) {
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream package(topology + "physical_package_id");
    std::ifstream core(topology + "core_id");
    std::pair<std::string, std::string> id;
    if (!(package >> id.first) || !(core >> id.second)) return onlineProcessors;
    cores.insert(id);
  }
  return std::max(1, static_cast<int>(cores.size()));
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
  facts.physicalCores = physicalCores(facts.activeProcessors);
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
