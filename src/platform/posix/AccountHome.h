#pragma once
// The account's home folder from the user database (used when $HOME is unset). Any thread.

#include <filesystem>

namespace tavrin::foundation {

std::filesystem::path accountHomeDirectory();

}  // namespace tavrin::foundation
