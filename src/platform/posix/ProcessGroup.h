#pragma once
// The processes of everything a process started, read from /proc: its session and group
// outlive it while any member runs. Ended processes not yet reaped (zombies)
// are not counted, since the one who reaps them may not be us. Any thread.

#include <optional>
#include <vector>

namespace tavrin::foundation::posix {

// A running process and the moment it started (clock ticks since boot), which tells it from a
// later process that gets the same id.
struct ProcessIdentity {
  int pid = 0;
  unsigned long long startTime = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

// The running processes of what `leader` started: the members of the session and of the
// process group it leads, its descendants, and the members of the sessions and groups those
// lead (a helper that called setsid), `leader` itself included while it runs. Descendants are
// found through their parents, so one is found only while its parent still runs.
std::vector<ProcessIdentity> runningProcessTree(int leader);

// The process behind `pid` while it runs; none once it has ended.
std::optional<ProcessIdentity> runningProcess(int pid);
// Whether the identified process still runs (the same start time behind the id).
bool isStillRunning(const ProcessIdentity& process);

}  // namespace tavrin::foundation::posix
