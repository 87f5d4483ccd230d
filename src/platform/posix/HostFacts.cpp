#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc/ProcReaders.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/UsableCores.h"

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

// Distinct cores of `processors` (hardware threads of one core count once); their
// number when the topology cannot be read.
int distinctCores(const std::vector<int>& processors) {
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu : processors) {
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream package(topology + "physical_package_id");
    std::ifstream core(topology + "core_id");
    std::pair<std::string, std::string> id;
    if (!(package >> id.first) || !(core >> id.second)) return static_cast<int>(processors.size());
    cores.insert(id);
  }
  return static_cast<int>(cores.size());
}

std::vector<int> firstProcessors(int count) {
  std::vector<int> processors(static_cast<std::size_t>(std::max(0, count)));
  std::iota(processors.begin(), processors.end(), 0);
  return processors;
}

// The processors the calling thread may run on; none when the mask cannot be read.
std::vector<int> affinityProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return {};
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) processors.push_back(cpu);
  }
  return processors;
}

// The folders of the unified hierarchy from its root down to this process's group,
// from the "0::<path>" line of <root>/proc/self/cgroup; none without that line.
std::vector<std::filesystem::path> groupFolders(const std::filesystem::path& root) {
  std::ifstream in(root / "proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::/", 0) != 0) continue;
    std::vector<std::filesystem::path> folders{root / "sys/fs/cgroup"};
    for (const auto& part : std::filesystem::path(line.substr(3)).relative_path()) {
      if (!part.empty()) folders.push_back(folders.back() / part);
    }
    return folders;
  }
  return {};
}

}  // namespace

std::optional<double> readQuotaCores(const std::filesystem::path& root) {
  // A quota on any group above this one (a slice, a container) binds it as well.
  std::optional<double> smallest;
  for (const auto& folder : groupFolders(root)) {
    std::ifstream file(folder / "cpu.max");
    std::string text;
    if (!std::getline(file, text)) continue;
    const auto cores = parseCpuMax(text);
    if (cores && (!smallest || *cores < *smallest)) smallest = cores;
  }
  return smallest;
}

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
  facts.physicalCores = std::max(1, distinctCores(firstProcessors(facts.activeProcessors)));
  facts.affinityCores = distinctCores(affinityProcessors());
  facts.quotaCores = readQuotaCores(tavrin::foundation::proc::kSystemRoot);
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
