#include "ui/pill/DesktopReduceMotionSource.h"

#include <fstream>
#include <string>

#include "foundation/UnicodeText.h"

namespace tavrin::ui::pill {

namespace {
constexpr std::string_view kAnimationsKey = "gtk-enable-animations";
// A settings file is a few lines; anything longer is not read further.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

std::string_view trimmedView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}
}  // namespace

DesktopReduceMotionSource::DesktopReduceMotionSource(std::shared_ptr<ReduceMotionSource> portal,
                                                     std::filesystem::path configHome)
    : portal_(std::move(portal)), configHome_(std::move(configHome)) {}

std::optional<bool> DesktopReduceMotionSource::current() {
  if (portal_)
    if (const auto said = portal_->current()) return said;
  return fromGtkSettings();
}

void DesktopReduceMotionSource::watch(std::function<void(std::optional<bool>)> onChange) {
  if (!portal_) return;
  portal_->watch([this, onChange = std::move(onChange)](std::optional<bool> reduce) {
    onChange(reduce ? reduce : fromGtkSettings());
  });
}

std::optional<bool> DesktopReduceMotionSource::reduceMotionInGtkSettings(std::string_view text) {
  bool inSettings = false;
  std::optional<bool> reduce;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmedView(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      inSettings = line == "[Settings]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inSettings || equals == std::string_view::npos ||
        trimmedView(line.substr(0, equals)) != kAnimationsKey)
      continue;
    const std::string value = foundation::lowercased(std::string(trimmedView(line.substr(equals + 1))));
    if (value == "0" || value == "false") reduce = true;
    if (value == "1" || value == "true") reduce = false;
  }
  return reduce;
}

std::optional<bool> DesktopReduceMotionSource::fromGtkSettings() const {
  for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
    std::ifstream file(configHome_ / version / "settings.ini", std::ios::binary);
    if (!file) continue;
    std::string text(kMaxSettingsBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (const auto said = reduceMotionInGtkSettings(text)) return said;
  }
  return std::nullopt;
}

}  // namespace tavrin::ui::pill
