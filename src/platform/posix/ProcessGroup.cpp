#include "platform/posix/ProcessGroup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tavrin::foundation::posix {
namespace {

struct StatFields {
  int pid = 0;
  char state = '?';
  int parent = 0;
  int group = 0;
  int session = 0;
  unsigned long long startTime = 0;

  bool running() const { return state != 'Z' && state != 'X'; }
};

// "pid (name) state ppid pgrp session tty ... starttime ...": the name may hold spaces and
// parentheses, so the fields are read after its last closing parenthesis; the start time is
// the 20th of them.
bool readStat(int pid, StatFields& fields) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  fields.pid = pid;
  if (!(rest >> fields.state >> fields.parent >> fields.group >> fields.session)) return false;
  std::string skipped;
  for (int field = 5; field < 20; ++field) rest >> skipped;
  return static_cast<bool>(rest >> fields.startTime);
}

std::vector<StatFields> runningProcesses() {
  std::vector<StatFields> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    StatFields fields;
    if (readStat(std::atoi(name.c_str()), fields) && fields.running()) processes.push_back(fields);
  }
  return processes;
}

}  // namespace

std::vector<ProcessIdentity> runningProcessTree(int leader) {
  std::vector<ProcessIdentity> tree;
  if (leader < 1) return tree;
  const auto processes = runningProcesses();
  // The ids whose children, group members and session members belong to the tree.
  std::set<int> roots{leader};
  std::set<int> found;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : processes) {
      if (found.contains(process.pid)) continue;
      if (process.pid == leader || roots.contains(process.parent) || roots.contains(process.group) ||
          roots.contains(process.session)) {
        found.insert(process.pid);
        roots.insert(process.pid);
        tree.push_back({process.pid, process.startTime});
        grew = true;
      }
    }
  }
  return tree;
}

std::optional<ProcessIdentity> runningProcess(int pid) {
  StatFields fields;
  if (pid < 1 || !readStat(pid, fields) || !fields.running()) return std::nullopt;
  return ProcessIdentity{pid, fields.startTime};
}

bool isStillRunning(const ProcessIdentity& process) { return runningProcess(process.pid) == process; }

}  // namespace tavrin::foundation::posix
