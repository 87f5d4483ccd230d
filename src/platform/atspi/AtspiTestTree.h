#pragma once
// Test support: a process's elements (this one's, or another's such as the running app) as
// the accessibility bus shows them to a screen reader. The bus is asked from the AT-SPI
// thread while the calling (Qt) thread keeps running its loop, which answers the bus for this
// process. Test code only; main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
// The text a matching element of the process `processID` (this one when none) offers through its
// Text interface, once one that offers it matches within 90 s; none when none does.
std::optional<std::string> atspiTextOf(AtspiSession& session, const AtspiExpectedElement& expected,
                                       std::optional<int> processID = std::nullopt);
// What a screen reader hears from the bus: an event of one of the kinds a recorder listens to,
// with its first detail, and the element it tells of (the child added or removed, else the
// element itself): its object path, and its name as it read when the event came (none once the
// element is gone); a text event's text.
struct AtspiHeardEvent {
  std::string type;  // "object:children-changed:add"
  std::string name;
  int detail1 = 0;
  std::string text;
  std::string path;
};
// Listens on the session, while it lives, to events of `kinds` ("object:children-changed",
// "object:state-changed:busy") of every process.
class AtspiEventRecorder {
 public:
  AtspiEventRecorder(AtspiSession& session, std::vector<std::string> kinds);
  ~AtspiEventRecorder();
  AtspiEventRecorder(const AtspiEventRecorder&) = delete;
  AtspiEventRecorder& operator=(const AtspiEventRecorder&) = delete;
  // The events heard so far, in order.
  std::vector<AtspiHeardEvent> heard() const;
  void forget();

 private:
  struct Listening;
  AtspiSession& session_;
  std::shared_ptr<Listening> listening_;
};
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
