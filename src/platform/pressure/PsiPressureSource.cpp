#include "platform/pressure/PsiPressureSource.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace tavrin::foundation {
namespace {

// "some avg10=1.23 avg60=... total=4567" with key "avg10=" → 1.23, with "total=" → 4567.
template <typename Number>
std::optional<Number> figureOf(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const auto figure = line.substr(at + key.size());
  Number value = 0;
  const auto [end, error] = std::from_chars(figure.data(), figure.data() + figure.size(), value);
  if (error != std::errc{} || value < 0) return std::nullopt;
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

// The figure under `key` of the "some" and the "full" line.
template <typename Number>
std::optional<std::pair<Number, Number>> someAndFull(std::string_view text, std::string_view key) {
  std::optional<Number> some, full;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("some ", 0) == 0) some = figureOf<Number>(line, key);
    if (line.rfind("full ", 0) == 0) full = figureOf<Number>(line, key);
  }
  if (!some || !full) return std::nullopt;
  return std::pair{*some, *full};
}

std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int openTrigger(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

MemoryPressureFlags flagFor(PressureTracker::Level level) {
  switch (level) {
    case PressureTracker::Level::warning:
      return static_cast<MemoryPressureFlags>(MemoryPressureFlag::warning);
    case PressureTracker::Level::critical:
      return static_cast<MemoryPressureFlags>(MemoryPressureFlag::critical);
    case PressureTracker::Level::normal:
      break;
  }
  return static_cast<MemoryPressureFlags>(MemoryPressureFlag::normal);
}

bool arm(int fd, const char* kind, std::chrono::milliseconds stall) {
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(PressureThresholds::kWindow);
  const auto threshold = std::chrono::duration_cast<std::chrono::microseconds>(stall);
  const std::string trigger =
      std::string(kind) + " " + std::to_string(threshold.count()) + " " + std::to_string(window.count());
  // The kernel takes the trigger with its terminating zero byte.
  return ::write(fd, trigger.c_str(), trigger.size() + 1) == static_cast<ssize_t>(trigger.size() + 1);
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::optional<PsiAverages> parsePsiAverages(std::string_view text) {
  const auto figures = someAndFull<double>(text, "avg10=");
  if (!figures) return std::nullopt;
  return PsiAverages{figures->first, figures->second};
}

std::optional<PsiTotals> parsePsiTotals(std::string_view text) {
  const auto figures = someAndFull<std::int64_t>(text, "total=");
  if (!figures) return std::nullopt;
  return PsiTotals{std::chrono::microseconds{figures->first}, std::chrono::microseconds{figures->second}};
}

PsiPressureSource::PsiPressureSource(Options options) : options_(std::move(options)) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
}

PsiPressureSource::~PsiPressureSource() {
  cancel();
  closeFd(someTrigger_);
  closeFd(fullTrigger_);
  closeFd(wakeRead_);
  closeFd(wakeWrite_);
}

bool PsiPressureSource::armTriggers() {
  closeFd(someTrigger_);
  closeFd(fullTrigger_);
  someTrigger_ = openTrigger(options_.pressureFile);
  fullTrigger_ = openTrigger(options_.pressureFile);
  const bool armed = someTrigger_ >= 0 && fullTrigger_ >= 0 &&
                     arm(someTrigger_, "some", PressureThresholds::kSomeWarningStall) &&
                     arm(fullTrigger_, "full", PressureThresholds::kFullCriticalStall);
  if (!armed) {
    closeFd(someTrigger_);
    closeFd(fullTrigger_);
  }
  return armed;
}

std::optional<PsiAverages> PsiPressureSource::readAverages() const {
  const auto text = readText(options_.pressureFile);
  return text ? parsePsiAverages(*text) : std::nullopt;
}

std::optional<PsiTotals> PsiPressureSource::readTotals() const {
  const auto text = readText(options_.pressureFile);
  return text ? parsePsiTotals(*text) : std::nullopt;
}

StallConfirmation PsiPressureSource::confirmEvents(runtime::MonotonicTime now, bool someEvent,
                                                   bool fullEvent) {
  const auto totals = readTotals();
  if (!totals) return {};
  readings_.push_back({now, *totals});
  // Keep only the newest reading at least a window old and the ones after it.
  const auto windowStart = now - PressureThresholds::kWindow;
  while (readings_.size() > 1 && readings_[1].at <= windowStart) readings_.pop_front();
  const auto baseline = totalsAt(windowStart);
  return {someEvent && totals->some - baseline.some >= PressureThresholds::kSomeWarningStall,
          fullEvent && totals->full - baseline.full >= PressureThresholds::kFullCriticalStall};
}

// The totals at `at`, read between the two readings around it as if the stall grew evenly
// between them: the growth is then measured over the trigger's own window, never over the
// longer span since an older reading. The oldest reading while the history is younger.
PsiTotals PsiPressureSource::totalsAt(runtime::MonotonicTime at) const {
  const auto& before = readings_.front();
  if (readings_.size() < 2 || before.at >= at) return before.totals;
  const auto& after = readings_[1];
  const double share = std::chrono::duration<double>(at - before.at) / (after.at - before.at);
  const auto between = [share](std::chrono::microseconds from, std::chrono::microseconds to) {
    return from + std::chrono::microseconds(std::llround(static_cast<double>((to - from).count()) * share));
  };
  return {between(before.totals.some, after.totals.some), between(before.totals.full, after.totals.full)};
}

void PsiPressureSource::start(Deliver deliver) {
  if (thread_.joinable() || wakeRead_ < 0) return;
  const bool triggers = !options_.forcePolling && armTriggers();
  mode_ = triggers ? Mode::triggers : Mode::polling;
  thread_ = std::thread([this, triggers, deliver = std::move(deliver)] {
    if (triggers) {
      runTriggers(deliver);
    } else {
      runPolling(deliver);
    }
  });
}

void PsiPressureSource::cancel() {
  if (!thread_.joinable()) return;
  const char wake = 1;
  (void)!::write(wakeWrite_, &wake, 1);
  thread_.join();
}

bool PsiPressureSource::waitWindow(int firstFd, bool& eventOnFirst, int secondFd, bool& eventOnSecond) {
  pollfd ready[3] = {{wakeRead_, POLLIN, 0}, {firstFd, POLLPRI, 0}, {secondFd, POLLPRI, 0}};
  const auto window = static_cast<int>(options_.pollInterval.count());
  int result;
  do {
    result = ::poll(ready, 3, window);
  } while (result < 0 && errno == EINTR);
  if (result < 0 || ready[0].revents != 0) return false;
  // A trigger whose file went away reports an error: there is nothing more to watch.
  if (((ready[1].revents | ready[2].revents) & POLLERR) != 0) return false;
  eventOnFirst = (ready[1].revents & POLLPRI) != 0;
  eventOnSecond = (ready[2].revents & POLLPRI) != 0;
  return true;
}

void PsiPressureSource::report(const Deliver& deliver, bool someMet, bool fullMet) {
  if (const auto level = tracker_.observe(runtime::SystemClock::shared().monotonicNow(), someMet, fullMet)) {
    deliver(flagFor(*level));
  }
}

void PsiPressureSource::runTriggers(const Deliver& deliver) {
  confirmEvents(runtime::SystemClock::shared().monotonicNow(), false, false);
  bool some = false, full = false;
  while (waitWindow(someTrigger_, some, fullTrigger_, full)) {
    const auto met = confirmEvents(runtime::SystemClock::shared().monotonicNow(), some, full);
    report(deliver, met.someMet, met.fullMet);
  }
}

void PsiPressureSource::runPolling(const Deliver& deliver) {
  bool noEvent = false;
  while (waitWindow(-1, noEvent, -1, noEvent)) {
    if (const auto averages = readAverages()) {
      report(deliver, averages->someAvg10 >= PressureThresholds::kSomeWarningPercent,
             averages->fullAvg10 >= PressureThresholds::kFullCriticalPercent);
    }
  }
}

std::unique_ptr<MemoryPressureSource> makeSystemMemoryPressureSource() {
  return std::make_unique<PsiPressureSource>(PsiPressureSource::Options{});
}

}  // namespace tavrin::foundation
