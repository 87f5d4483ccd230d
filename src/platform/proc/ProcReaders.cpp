#include "platform/proc/ProcReaders.h"

#include "foundation/Utf16Text.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace tavrin::foundation::proc {
namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::filesystem::path processFolder(const std::filesystem::path& root, std::int32_t pid) {
  return root / "proc" / std::to_string(pid);
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::uint64_t nanosPerTick() {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? 1'000'000'000ULL / static_cast<std::uint64_t>(ticks) : 10'000'000ULL;
}

std::uint64_t pageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

CurrentProcess currentProcess() {
  const auto name = readFile(kSystemRoot / "proc" / "self" / "comm");
  return {static_cast<std::int32_t>(::getpid()), name ? trimmed(*name) : std::string("tavrin")};
}

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink(kSystemRoot / "proc" / "self" / "exe", error);
  return error ? std::filesystem::path{} : path;
}

std::optional<ProcessMetrics> readProcessMetrics(const std::filesystem::path& root, std::int32_t pid,
                                                 std::string name) {
  if (pid < 1) return std::nullopt;
  const auto folder = processFolder(root, pid);
  const auto stat = readFile(folder / "stat");
  const auto statm = readFile(folder / "statm");
  if (!stat || !statm) return std::nullopt;
  // The command name may hold spaces and parentheses: the fields start after the last ")".
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::vector<std::string> values;  // values[0] is field 3 (state)
  for (std::string value; fields >> value;) values.push_back(value);
  if (values.size() < 21) return std::nullopt;
  if (values[0] == "Z" || values[0] == "X") return std::nullopt;
  std::istringstream pages(*statm);
  std::uint64_t sizePages = 0, residentPages = 0;
  if (!(pages >> sizePages >> residentPages)) return std::nullopt;
  try {
    ProcessMetrics metrics;
    metrics.pid = pid;
    metrics.name = std::move(name);
    metrics.userTimeNanos = std::stoull(values[11]) * nanosPerTick();    // field 14: utime
    metrics.systemTimeNanos = std::stoull(values[12]) * nanosPerTick();  // field 15: stime
    metrics.threadCount = std::stoll(values[17]);                        // field 20: num_threads
    metrics.virtualBytes = std::stoull(values[20]);                      // field 23: vsize
    metrics.residentBytes = residentPages * pageSize();
    return metrics;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string readHardwareModel(const std::filesystem::path& root) {
  const auto model = readFile(root / "sys" / "class" / "dmi" / "id" / "product_name");
  const auto text = model ? validUtf8(trimmed(*model)) : std::string();
  return text.empty() ? "unknown" : text;
}

std::string readOsVersion(const std::filesystem::path& root) {
  std::ifstream file(root / "etc" / "os-release");
  std::string line;
  std::string version;
  while (std::getline(file, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    version = line.substr(11);
    if (version.size() >= 2 && (version.front() == '"' || version.front() == '\'')) {
      version = version.substr(1, version.size() - 2);
    }
  }
  // Debian names only its major release in VERSION_ID; the point release is here. Testing
  // and derived systems hold a code name ("trixie/sid"), which says less than VERSION_ID.
  if (const auto debian = readFile(root / "etc" / "debian_version")) {
    const std::string text = trimmed(*debian);
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') version = text;
  }
  int parts[3] = {0, 0, 0};
  std::istringstream numbers(version);
  for (int& part : parts) {
    if (!(numbers >> part)) break;
    if (numbers.peek() != '.') break;
    numbers.get();
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string readOsPrettyName(const std::filesystem::path& root) {
  std::ifstream file(root / "etc" / "os-release");
  std::string line;
  std::string name;
  while (std::getline(file, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    name = line.substr(12);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
  }
  return name.empty() ? "Linux" : name;
}

std::string readHostName(const std::filesystem::path& root) {
  const auto name = readFile(root / "proc" / "sys" / "kernel" / "hostname");
  const std::string text = name ? trimmed(*name) : std::string();
  return text.empty() ? "localhost" : text;
}

}  // namespace tavrin::foundation::proc
