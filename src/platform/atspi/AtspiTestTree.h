#pragma once
// Test support: a process's elements (this one's, or another's such as the running app) as
// the accessibility bus shows them to a screen reader. The bus is asked from the AT-SPI
// thread while the calling (Qt) thread keeps running its loop, which answers the bus for this
// process. Test code only; main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/AtspiProcessCalls.h"
#include "platform/atspi/AtspiSession.h"

namespace tavrin::platform {

struct AtspiExpectedElement {
  std::optional<std::string> roleName;  // AT-SPI's role name ("label"); any when none
  std::string name;
  std::optional<std::string> description;
};

// Whether an element of the process `processID` (this one when none) matches within 90 s.
bool becomesAtspiElement(AtspiSession& session, const AtspiExpectedElement& expected,
                         std::optional<int> processID = std::nullopt);
// Presses a showing element of the process `processID` as a screen reader's user does (its first
// action, a button's "Press"), once one matches within 90 s; whether one did.
bool pressAtspiElement(AtspiSession& session, const AtspiExpectedElement& expected, int processID);
// How many elements of the process `processID` the session's client library holds objects
// for (each one it met in a call or an event, until the process announces the element's
// end); none when the process is not on the bus.
std::optional<std::size_t> atspiElementsHeldOf(AtspiSession& session, int processID);
// Sends the call to the process and waits up to 10 s for the answer's kind: "reply", or the
// error's name (the bus's NoReply when the process ended without answering); none when the
// process is not on the bus.
std::optional<std::string> callAtspiElementOf(AtspiSession& session, int processID, const AtspiCall& call);
// The object path of a matching element of the process, once one matches within 90 s.
std::optional<std::string> atspiPathOf(AtspiSession& session, const AtspiExpectedElement& expected,
                                       int processID);
// For each interface some element of the process offers ("Table"), the object path of the first
// such element of its tree (depth first); empty when the process is not on the bus.
std::map<std::string, std::string> atspiElementsOfferingEachInterface(AtspiSession& session, int processID);

}  // namespace tavrin::platform
