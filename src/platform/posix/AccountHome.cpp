// The home folder from the user database, for a process started without $HOME.

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/AccountHome.h"

namespace tavrin::foundation {

std::filesystem::path accountHomeDirectory() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace tavrin::foundation
