#pragma once
// What is known at shortcut time about where a dictation will land: the application,
// its category, window, browser address, field text and selection, and the window the
// Ask assistant may photograph. Also the rules that classify an application into its
// category. Plain values and pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup/AppCategory.h"
#include "foundation/JsonCoding.h"

namespace tavrin::cleanup {

// The window the Ask assistant photographs later.
struct DictationContextScreenshotTarget {
  int64_t windowID = 0;
  int32_t appProcessID = 0;
  std::optional<std::string> appBundleID;
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;
  std::optional<uint32_t> fallbackDisplayID;

  bool operator==(const DictationContextScreenshotTarget&) const = default;
};

// An encoded screenshot.
struct DictationContextScreenshot {
  std::string captureMode;
  std::string mediaType;
  std::string base64Data;
  int64_t width = 0;
  int64_t height = 0;
  int64_t byteCount = 0;
  std::optional<std::string> appBundleID;
  std::optional<std::string> appName;
  std::optional<std::string> windowTitle;

  bool operator==(const DictationContextScreenshot&) const = default;
  TAVRIN_JSON_FIELDS(DictationContextScreenshot, captureMode, mediaType, base64Data, width, height, byteCount,
                     appBundleID, appName, windowTitle)
};

struct DictationContext {
  // On Linux: the window's desktop-file id when it names one, else its WM_CLASS class.
  std::optional<std::string> appBundleID;
  std::optional<std::string> appName;
  AppCategory appCategory = AppCategory::other;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  std::optional<std::string> fieldText;
  std::optional<std::string> selectedText;
  std::optional<int64_t> selectedTextOriginalLength;
  std::optional<int64_t> selectedTextIncludedLength;
  bool selectedTextTruncated = false;
  std::optional<DictationContextScreenshot> screenshot;
  std::optional<DictationContextScreenshotTarget> screenshotTarget;

  // The hint the formatting prompt carries for a category.
  static std::string_view promptHint(AppCategory category);

  // The table of well-known applications, by exact (case-sensitive) identifier.
  static std::optional<AppCategory> bundleIdentifierCategory(std::string_view bundleID);
  // The Linux builds of well-known applications, by exact desktop-file id or WM_CLASS class.
  static std::optional<AppCategory> desktopIdentifierCategory(std::string_view identifier);
  // Keyword rules on an application name the caller has already lower-cased.
  static AppCategory categoryForApplication(std::string_view lowercasedName);
  // email when the address is a web-mail page.
  static std::optional<AppCategory> categoryForBrowserURL(const std::optional<std::string>& url);
  // email when the window title names a web-mail service.
  static std::optional<AppCategory> categoryForBrowserWindowTitle(const std::optional<std::string>& title);
};

// The frontmost application as context capture sees it.
struct FrontmostApplication {
  std::optional<std::string> bundleID;
  std::optional<std::string> localizedName;
};

// Classifies the frontmost application (other when there is none).
AppCategory classifyApplication(const std::optional<FrontmostApplication>& application);

// Turns a browser showing web mail into an e-mail target; any other category is kept.
AppCategory refineBrowserCategory(AppCategory category, const std::optional<std::string>& url,
                                  const std::optional<std::string>& windowTitle);

}  // namespace tavrin::cleanup
