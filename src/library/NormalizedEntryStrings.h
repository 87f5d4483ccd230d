#pragma once
// Cleans a list of user-entered phrases (snippet aliases, synchronised assets): each is
// trimmed with white-space runs made one space, and only the first spelling of each
// snippet normal form is kept, in input order. Pure; any thread.

#include <string>
#include <vector>

namespace tavrin::library {

std::vector<std::string> normalizedEntryStrings(const std::vector<std::string>& texts);

}  // namespace tavrin::library
