// The address of a supported browser's active tab.

#include <array>

#include "foundation/UnicodeText.h"
#include "insertion/ContextCapture.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;

namespace {

constexpr size_t kAddressLimit = 2048;

// Google Chrome (stable, beta, unstable), Brave and Edge, by desktop-file id and by
// WM_CLASS class. Other browsers (Firefox among them) are not asked.
constexpr std::array<std::string_view, 10> kSupportedBrowsers{
    "google-chrome",          "Google-chrome",          "google-chrome-beta", "Google-chrome-beta",
    "google-chrome-unstable", "Google-chrome-unstable", "brave-browser",      "Brave-browser",
    "microsoft-edge",         "Microsoft-edge"};

bool isWebAddress(std::string_view address) {
  size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme = foundation::lowercased(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  // An authority must follow: "https:" alone or "http:foo" is not a page address.
  return address.substr(colon + 1).starts_with("//") && address.size() > colon + 3;
}

}  // namespace

std::optional<std::string> ContextCapture::browserURL(const std::optional<ActiveWindow>& window) {
  if (!window || !window->appIdentity) return std::nullopt;
  const std::string& bundleID = *window->appIdentity;
  if (std::find(kSupportedBrowsers.begin(), kSupportedBrowsers.end(), bundleID) == kSupportedBrowsers.end()) {
    return std::nullopt;
  }
  BrowserAddressReply reply = services_.browsers.activeTabAddress(*window);
  if (reply.failed) {
    logBrowserURLFailure(bundleID, reply);
    return std::nullopt;
  }
  auto invalid = [&](bool hasValue) {
    log(LogLevel::debug, "context.browser_url_invalid", "Browser returned no usable http(s) URL",
        {{"bundleID", bundleID}, {"hasValue", hasValue ? "true" : "false"}});
    return std::nullopt;
  };
  if (!reply.value) return invalid(false);
  std::string_view address = foundation::trimmed(*reply.value);
  if (!isWebAddress(address)) return invalid(true);
  return std::string(foundation::graphemePrefix(address, kAddressLimit));
}

void ContextCapture::logBrowserURLFailure(const std::string& bundleID, const BrowserAddressReply& reply) {
  bool first = loggedBrowserURLFailures_.insert(bundleID).second;
  log(first ? LogLevel::warning : LogLevel::debug, "context.browser_url_capture_failed",
      "Reading the browser URL over AT-SPI failed",
      {{"bundleID", bundleID},
       {"errorNumber", reply.errorNumber ? std::to_string(*reply.errorNumber) : "unknown"},
       {"errorMessage", reply.errorMessage.value_or("")}});
}

}  // namespace tavrin::insertion
