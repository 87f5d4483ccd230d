#pragma once
// Memory pressure from the kernel's pressure stall information (/proc/pressure/memory).
// Where the process may arm PSI triggers (CAP_SYS_RESOURCE on Debian 12's kernel) they
// wake its thread; otherwise it reads the 10 s averages once per window. A trigger event
// counts only when the file's stall totals grew past the threshold over the last window,
// since triggers armed by any process can fire without it. Either way the samples go
// through a PressureTracker, and only level changes are delivered.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "foundation/PressureTracker.h"
#include "foundation/SystemPressureMonitor.h"

namespace tavrin::foundation {

struct PsiAverages {
  double someAvg10 = 0;
  double fullAvg10 = 0;
  bool operator==(const PsiAverages&) const = default;
};

// The "some" and "full" avg10 figures of a PSI file; none when either line is missing.
std::optional<PsiAverages> parsePsiAverages(std::string_view text);

// The cumulative stall times ("total=", microseconds) of a PSI file.
struct PsiTotals {
  std::chrono::microseconds some{0};
  std::chrono::microseconds full{0};
  bool operator==(const PsiTotals&) const = default;
};

// The "some" and "full" totals of a PSI file; none when either line is missing.
std::optional<PsiTotals> parsePsiTotals(std::string_view text);

// Which thresholds the trigger events of one wake really met.
struct StallConfirmation {
  bool someMet = false;
  bool fullMet = false;
  bool operator==(const StallConfirmation&) const = default;
};

class PsiPressureSource final : public MemoryPressureSource {
 public:
  enum class Mode { triggers, polling };

  struct Options {
    std::filesystem::path pressureFile = "/proc/pressure/memory";
    // Polls even where triggers could be armed (tests run as root).
    bool forcePolling = false;
    // How often the fallback reads the averages (and the triggers' quiet check).
    std::chrono::milliseconds pollInterval = PressureThresholds::kWindow;
  };

  explicit PsiPressureSource(Options options);
  ~PsiPressureSource() override;

  void start(Deliver deliver) override;
  void cancel() override;

  // How the started source samples; polling before start.
  Mode mode() const { return mode_.load(); }

  // Arms the "some" and "full" triggers; false when the kernel refuses them.
  bool armTriggers();
  std::optional<PsiAverages> readAverages() const;
  std::optional<PsiTotals> readTotals() const;

  // Reads the totals at `now` and keeps them as the window's history; a trigger event
  // counts only when its total grew by its threshold over the last window, the total a
  // window ago read between the readings around it (the oldest reading while the history is
  // younger). Runs on the source's thread.
  StallConfirmation confirmEvents(runtime::MonotonicTime now, bool someEvent, bool fullEvent);

 private:
  PsiTotals totalsAt(runtime::MonotonicTime at) const;
  void runTriggers(const Deliver& deliver);
  void runPolling(const Deliver& deliver);
  // Waits up to one window for the wake pipe or the two triggers (-1: none); false once
  // cancelled or when a trigger broke.
  bool waitWindow(int firstFd, bool& eventOnFirst, int secondFd, bool& eventOnSecond);
  void report(const Deliver& deliver, bool someMet, bool fullMet);

  Options options_;
  std::atomic<Mode> mode_{Mode::polling};
  int someTrigger_ = -1;
  int fullTrigger_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  PressureTracker tracker_;  // only on the thread
  struct TotalsReading {
    runtime::MonotonicTime at;
    PsiTotals totals;
  };
  std::deque<TotalsReading> readings_;  // only on the thread
  std::thread thread_;
};

}  // namespace tavrin::foundation
