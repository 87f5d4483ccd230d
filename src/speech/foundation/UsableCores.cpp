#include "speech/foundation/UsableCores.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vocalframe::foundation {
namespace {

std::optional<std::uint64_t> positiveNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

UsableCores usableCores(const HostFacts& facts) {
  UsableCores usable{std::max(1, facts.physicalCores), CoreLimit::physicalCores};
  if (facts.affinityCores > 0 && facts.affinityCores < usable.count) {
    usable = {facts.affinityCores, CoreLimit::affinity};
  }
  // A fraction of a core is not a thread's worth: 1.5 cores of quota keep one thread,
  // which the quota never throttles, where two would wait out every period's end.
  if (facts.quotaCores && *facts.quotaCores < usable.count) {
    usable = {std::max(1, static_cast<int>(std::floor(*facts.quotaCores))), CoreLimit::cgroupQuota};
  }
  return usable;
}

UsableCores usableCores() { return usableCores(readHostFacts()); }

std::string coreLimitName(CoreLimit limit) {
  switch (limit) {
    case CoreLimit::physicalCores:
      return "physical cores";
    case CoreLimit::affinity:
      return "affinity mask";
    case CoreLimit::cgroupQuota:
      return "cgroup CPU quota";
  }
  return "unknown";
}

std::optional<double> parseCpuMax(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = positiveNumber(text.substr(0, space));
  const auto period = positiveNumber(text.substr(space + 1));
  if (!quota || !period) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

}  // namespace vocalframe::foundation
