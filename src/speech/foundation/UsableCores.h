#pragma once
// The cores this process may keep busy: the machine's physical cores, narrowed by
// its affinity mask and by its control group's CPU quota, and which of them set the
// count. Every model that runs more than one thread sizes itself by it, so a launcher,
// a slice or a container that grants two cores gets two threads, not one per core of
// the machine. Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "speech/foundation/SystemInfo.h"

namespace vocalframe::foundation {

enum class CoreLimit { physicalCores, affinity, cgroupQuota };

struct UsableCores {
  int count = 1;
  CoreLimit limit = CoreLimit::physicalCores;
  bool operator==(const UsableCores&) const = default;
};

// The fewest of the facts' physical cores, affinity cores and whole cores of quota,
// at least one.
UsableCores usableCores(const HostFacts& facts);
// The same for this process, read now.
UsableCores usableCores();

// "physical cores", "affinity mask" or "cgroup CPU quota".
std::string coreLimitName(CoreLimit limit);

// The cores a cgroup v2 `cpu.max` text grants: "<quota> <period>" in microseconds
// gives quota / period; "max <period>" (no limit) and text of any other form give
// nothing.
std::optional<double> parseCpuMax(std::string_view text);

}  // namespace vocalframe::foundation
