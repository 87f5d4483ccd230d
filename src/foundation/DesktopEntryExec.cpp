#include "foundation/DesktopEntryExec.h"

namespace tavrin::foundation {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
// The characters that make an Exec argument need quotes.
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::string desktopExecArgument(std::string_view path) {
  std::string argument;
  const bool quoted = path.find_first_of(kReservedCharacters) != std::string_view::npos;
  if (quoted) argument += '"';
  for (const char c : path) {
    // Inside quotes, these four are escaped with a backslash.
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
  }
  if (quoted) argument += '"';
  // The value's own escapes come on top: a backslash is doubled, a percent sign is "%%"
  // (field codes start with one), a line end is "\n".
  std::string value;
  for (const char c : argument) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return value;
}

std::optional<std::filesystem::path> launchableProgramPath(const std::filesystem::path& running) {
  const std::string name = running.string();
  if (!name.ends_with(kDeletedSuffix)) return running;
  const std::filesystem::path replaced = name.substr(0, name.size() - kDeletedSuffix.size());
  std::error_code error;
  if (std::filesystem::is_regular_file(replaced, error)) return replaced;
  return std::nullopt;
}

}  // namespace tavrin::foundation
