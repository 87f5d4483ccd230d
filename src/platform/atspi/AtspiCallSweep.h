#pragma once
// Test support: every method of every AT-SPI interface (AtspiInterface) that each element of a
// process's tree offers, called over the accessibility bus with values at the edges of what the
// element holds, one argument at a time, as a careless or hostile client would: for an index,
// -1, 0, count - 1, count, count + 1, 2^31 - 1 and -2^31; the same around the text's length for
// a text offset or range, and around the string's for a length. Where a call names a text
// offset, each of its edges meets every value of the call's enumerations (boundary, granularity,
// coordinate type). A text that can be edited is filled first with the longest text a field
// accepts, in every kind of script. Each call must be answered within a second and the process
// must live on. Test code only; test thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/atspi/AtspiProcessCalls.h"

namespace tavrin::platform {

// One call of a sweep, the element it went to and the kind of its answer.
struct AtspiSweptCall {
  std::string element;  // its role and name: push button "Copy"
  AtspiCall call;
  std::string answer;
};

struct AtspiSweepReport {
  std::size_t elements = 0;
  std::vector<AtspiSweptCall> calls;
  // The first call that was not answered within a second, or after which the process ended or
  // stopped answering; the sweep ends there.
  std::optional<std::string> fault;
};

// What the process still running means to the caller (its child's state, for example).
using AtspiProcessRuns = std::function<bool()>;

// Sweeps the elements from `rootPath` down, but those in `swept`, and adds the ones it sweeps;
// the sweep ends at the first fault.
// A press and a change of a list's selection are sent only with indices outside their counts,
// so that the app stays on the page being swept.
AtspiSweepReport sweepAtspiCalls(const AtspiProcessCalls& process, const std::string& rootPath,
                                 const AtspiProcessRuns& processRuns, std::set<std::string>& swept);

// "Text.GetRangeExtents(0, 2147483647, 0)".
std::string describeAtspiCall(const AtspiCall& call);

}  // namespace tavrin::platform
