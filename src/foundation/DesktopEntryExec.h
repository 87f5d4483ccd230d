#pragma once
// The program of a desktop entry's Exec key (the link handler's entry, the autostart entry):
// quoted and escaped as desktop entries require, so a path with a space, a quote, a dollar
// sign, a backslash or a percent sign still names the program; and never the "(deleted)"
// name the system gives a program whose file was replaced while it ran. Pure; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::foundation {

// `path` as one argument of an Exec value: left as it is when it holds only plain
// characters, else in double quotes with ", `, $ and \ escaped, and with the value's own
// escaping of backslashes and percent signs applied on top.
std::string desktopExecArgument(std::string_view path);

// The path to write for the running program as the system names it: the name without the
// " (deleted)" the system appends once the file was replaced, when a program exists there
// again; nothing when none does.
std::optional<std::filesystem::path> launchableProgramPath(const std::filesystem::path& running);

}  // namespace tavrin::foundation
