// The system's time zone for the Ask request: TZ, /etc/localtime and /etc/timezone checked
// against the zone database, and the local offset of a moment from localtime_r.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ask/LocalTime.h"

namespace tavrin::ask {
namespace {

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> linkTarget(const char* path) {
  char target[4096];
  const ssize_t length = ::readlink(path, target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

std::optional<std::string> fileText(const char* path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string line;
  std::getline(file, line);
  return line;
}

// A name of the zone database: a relative path to a zone file of the system's database.
bool isSystemZoneName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  struct stat status {};
  const std::string path = "/usr/share/zoneinfo/" + std::string(name);
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<std::string> currentTimeZoneIdentifier() {
  const auto tz = environmentVariable("TZ");
  const auto link = linkTarget("/etc/localtime");
  const auto etc = fileText("/etc/timezone");
  return timeZoneIdentifier(tz, link, etc, isSystemZoneName);
}

std::string localDateTime(std::chrono::system_clock::time_point moment) {
  const time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
  struct tm local {};
  if (!::localtime_r(&seconds, &local)) return iso8601DateTime(seconds, 0);
  return iso8601DateTime(static_cast<std::int64_t>(seconds) + local.tm_gmtoff, local.tm_gmtoff);
}

}  // namespace tavrin::ask
