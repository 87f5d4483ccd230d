#pragma once
// Turns the system's memory-pressure events into three levels and hands each to its owner
// on the owner's queue. The events come from a MemoryPressureSource: on Linux the kernel's
// pressure stall information (PSI), behind the same seam a fake drives in tests. The
// monitor reports every event its source delivers; the owner decides what a repetition means.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/Executor.h"

namespace tavrin::foundation {

// The flags of one memory-pressure event; several may be set at once.
enum class MemoryPressureFlag : std::uint8_t { normal = 1, warning = 2, critical = 4 };
using MemoryPressureFlags = std::uint8_t;

constexpr MemoryPressureFlags operator|(MemoryPressureFlag a, MemoryPressureFlag b) {
  return static_cast<MemoryPressureFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

class MemoryPressureSource {
 public:
  using Deliver = std::function<void(MemoryPressureFlags)>;
  virtual ~MemoryPressureSource() = default;
  // Starts delivering events from a thread of the source's own.
  virtual void start(Deliver deliver) = 0;
  // Stops for good; no event is delivered after it returns.
  virtual void cancel() = 0;
};

// The system's source: PSI triggers where the process may arm them, else polling.
std::unique_ptr<MemoryPressureSource> makeSystemMemoryPressureSource();

class SystemPressureMonitor {
 public:
  enum class Level { normal, warning, critical };
  using Handler = std::function<void(Level)>;

  static std::string_view rawValue(Level level);
  // Exactly "normal", "warning" or "critical"; any other text gives none.
  static std::optional<Level> levelFromRawValue(std::string_view text);
  // Critical when the flags hold critical, else warning when they hold warning, else normal.
  static Level levelFor(MemoryPressureFlags flags);

  // The handler runs on `queue`, which must outlive the monitor's source.
  SystemPressureMonitor(runtime::Executor& queue, Handler handler,
                        std::unique_ptr<MemoryPressureSource> source = makeSystemMemoryPressureSource());
  // Cancels a started source first.
  ~SystemPressureMonitor();
  SystemPressureMonitor(const SystemPressureMonitor&) = delete;
  SystemPressureMonitor& operator=(const SystemPressureMonitor&) = delete;

  // Starts the source; a second call does nothing.
  void start();

 private:
  runtime::Executor& queue_;
  Handler handler_;
  std::unique_ptr<MemoryPressureSource> source_;
  bool started_ = false;
};

}  // namespace tavrin::foundation
