#include "platform/posix/ProcessGroup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrin::foundation::posix {
namespace {

struct StatFields {
  char state = '?';
  int group = 0;
};

// "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses, so the
// fields are read after its last closing parenthesis.
bool readStat(const std::filesystem::path& file, StatFields& fields) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  int parent = 0;
  return static_cast<bool>(rest >> fields.state >> parent >> fields.group);
}

}  // namespace

std::vector<int> runningGroupMembers(int group) {
  std::vector<int> members;
  if (group < 1) return members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    StatFields fields;
    if (readStat(entry.path() / "stat", fields) && fields.group == group && fields.state != 'Z' &&
        fields.state != 'X')
      members.push_back(std::atoi(name.c_str()));
  }
  return members;
}

}  // namespace tavrin::foundation::posix
