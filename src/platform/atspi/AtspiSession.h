#pragma once
// The process's one connection to the accessibility bus, shared by every AT-SPI facility:
// the AT-SPI thread and the focus it follows from the bus's focus events. Created and
// destroyed on any thread but the AT-SPI thread; focusedObject runs on the AT-SPI thread.

#include <cstdint>
#include <memory>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

namespace tavrin::platform {

class AtspiThread;

class AtspiSession {
 public:
  // None when the accessibility bus cannot be reached.
  static std::shared_ptr<AtspiSession> start();
  ~AtspiSession();
  AtspiSession(const AtspiSession&) = delete;
  AtspiSession& operator=(const AtspiSession&) = delete;

  AtspiThread& thread() const { return *thread_; }
  // For references that outlive the session: they are then left to the process's end.
  std::weak_ptr<AtspiThread> weakThread() const { return thread_; }

  // AT-SPI thread only. The focused object, of the given process when there is one, with a
  // reference: the one that last gained focus while it still has it, else a search of the
  // process's tree for the focused state; null when none is found.
  AtspiAccessible* focusedObject(std::optional<std::int32_t> pid) const;

 private:
  struct Focus;
  AtspiSession();

  std::unique_ptr<Focus> focus_;
  std::shared_ptr<AtspiThread> thread_;
};

}  // namespace tavrin::platform
