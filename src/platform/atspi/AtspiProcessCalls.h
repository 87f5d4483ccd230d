#pragma once
// Test support: raw calls to the elements of another process over the accessibility bus, as
// any process on the bus can send them, well-formed or not, many in a row: the process's place
// on the bus is found once. Test code only; any thread but the AT-SPI thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/atspi/AtspiSession.h"

namespace tavrin::platform {

class AtspiObjectRef;

// One argument of a raw call, sent inside a D-Bus variant when `inVariant`.
struct AtspiArgument {
  std::variant<std::int32_t, std::uint32_t, bool, double, std::string> value;
  bool inVariant = false;
};
// A call to one element of a process, well-formed or not.
struct AtspiCall {
  std::string path;  // "/org/a11y/atspi/accessible/root"
  std::string interface;
  std::string member;
  std::vector<AtspiArgument> arguments;
};

// What came back: "reply" or the error's name (the bus's NoReply when no answer came in time or
// the process ended without one), how long it took, and the reply's values in order, out of any
// arrays, structures and variants: strings and object paths, and numbers.
struct AtspiAnswer {
  std::string kind;
  std::chrono::milliseconds took{};
  std::vector<std::string> texts;
  std::vector<std::int64_t> numbers;

  bool replied() const { return kind == "reply"; }
};

inline constexpr auto kAtspiNoReply = "org.freedesktop.DBus.Error.NoReply";

class AtspiProcessCalls {
 public:
  // None when the process is not on the bus.
  static std::unique_ptr<AtspiProcessCalls> of(AtspiSession& session, int processID);
  ~AtspiProcessCalls();
  AtspiProcessCalls(const AtspiProcessCalls&) = delete;
  AtspiProcessCalls& operator=(const AtspiProcessCalls&) = delete;

  // Sends the call and waits up to `limit` for its answer.
  AtspiAnswer send(const AtspiCall& call, std::chrono::milliseconds limit) const;

 private:
  AtspiProcessCalls(AtspiSession& session, std::unique_ptr<AtspiObjectRef> application);

  AtspiSession& session_;
  std::unique_ptr<AtspiObjectRef> application_;  // holds the process's connection and name
};

}  // namespace tavrin::platform
