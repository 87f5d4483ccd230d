// The system's time zone for the Ask request: TZ, /etc/localtime and /etc/timezone checked
// against the zone database (ICU's offsets of the names the system's database holds), and the
// local offset of a moment from localtime_r.
#include <sys/stat.h>
#include <time.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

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

// A zone file of the system's database: a regular file that starts as every compiled zone
// does, which leaves out the database's tables ("zone.tab") under the same folder.
bool isSystemZoneFile(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
  const std::string path = "/usr/share/zoneinfo/" + std::string(name);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

// The offset of a zone the system's database holds, at `moment`, as ICU knows the zone.
std::optional<std::int64_t> zoneOffsetAt(std::string_view name, time_t moment) {
  if (!isSystemZoneFile(name)) return std::nullopt;
  const auto id =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  icu::UnicodeString known;
  if (!zone || zone->getID(known) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t daylight = 0;
  zone->getOffset(static_cast<UDate>(moment) * 1000.0, false, raw, daylight, status);
  if (U_FAILURE(status)) return std::nullopt;
  return (static_cast<std::int64_t>(raw) + daylight) / 1000;
}

}  // namespace

LocalTime currentLocalTime(std::chrono::system_clock::time_point moment) {
  const time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
  struct tm local {};
  const std::int64_t offset = ::localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;
  LocalTime result;
  result.dateTime = iso8601DateTime(static_cast<std::int64_t>(seconds) + offset, offset);
  result.timeZone = timeZoneIdentifier(
      environmentVariable("TZ"), linkTarget("/etc/localtime"), fileText("/etc/timezone"),
      [seconds](std::string_view name) { return zoneOffsetAt(name, seconds); }, offset);
  return result;
}

}  // namespace tavrin::ask
