#pragma once
// Makes the app the desktop's handler of tavrin: links (the browser's sign-in callbacks): a
// hidden desktop entry of ours in $XDG_DATA_HOME/applications, rewritten when missing or
// different, made the scheme's default with xdg-mime. Main thread.

#include <filesystem>
#include <string>

namespace tavrin::foundation {
class DiagnosticLog;
}

namespace tavrin::ui::shell {

inline constexpr const char* kDesktopEntryName = "com.quorral.tavrin.desktop";

// The entry's text for `executable` (an absolute path).
std::string desktopEntryText(const std::filesystem::path& executable);

// Writes the entry into `applicationsFolder` when it is missing or different; true when written.
bool ensureDesktopEntry(const std::filesystem::path& applicationsFolder,
                        const std::filesystem::path& executable);

// ensureDesktopEntry for this process, then `xdg-mime default` for the scheme when the entry
// was written. Failures are logged, never thrown.
void registerURLHandler(foundation::DiagnosticLog& log);

}  // namespace tavrin::ui::shell
