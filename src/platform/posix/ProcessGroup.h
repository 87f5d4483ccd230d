#pragma once
// The processes of a process group, read from /proc: a group outlives its leader while any
// member runs. Ended processes not yet reaped (zombies) are not counted, since the one who
// reaps them may not be us. Any thread.

#include <vector>

namespace tavrin::foundation::posix {

// The ids of the running processes whose process group is `group`.
std::vector<int> runningGroupMembers(int group);

}  // namespace tavrin::foundation::posix
