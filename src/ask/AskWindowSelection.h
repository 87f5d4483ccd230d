#pragma once
// Which window of the frontmost application an Ask screenshot shows, and which display a
// window lies on, from the desktop's window list (front to back) and its displays as the
// platform's window source describes them. Pure, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::ask {

struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One entry of the on-screen window list; absent fields were not readable.
struct WindowDescription {
  std::optional<std::int64_t> ownerPID{};
  // 0 for normal and dialog windows.
  std::optional<std::int64_t> layer{};
  std::optional<double> alpha{};
  std::optional<ScreenRect> bounds{};
  std::optional<std::string> name{};
  std::optional<std::int64_t> number{};
  bool operator==(const WindowDescription&) const = default;
};

struct DisplayDescription {
  std::uint32_t id = 0;
  ScreenRect bounds{};
};

inline constexpr double kMinimumWindowSide = 80;

// 2 when the window's name equals the trimmed title, 1 when either contains the other, else 0.
int titleMatchScore(const WindowDescription& window, std::optional<std::string_view> windowTitle);

// The index of the chosen window: the process's visible layer-0 windows of at least 80 x 80,
// best title match first, then the frontmost.
std::optional<std::size_t> selectWindow(const std::vector<WindowDescription>& windows, std::int64_t processID,
                                        std::optional<std::string_view> windowTitle);

// The first display holding the rectangle's centre, else the one it overlaps most (the
// earlier on equal areas); none without displays.
std::optional<std::uint32_t> displayContaining(const ScreenRect& rect,
                                               const std::vector<DisplayDescription>& displays);

}  // namespace tavrin::ask
