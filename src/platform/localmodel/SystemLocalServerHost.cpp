#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "formatting/local/LocalServerHost.h"
#include "platform/posix/ProcessGroup.h"

extern char** environ;

namespace tavrin::formatting {
namespace {

// Whether a local address of /proc/net/tcp or tcp6, in hex as the kernel writes it, is
// loopback or every address: 127.0.0.1 and 0.0.0.0, then ::1, :: and 127.0.0.1 mapped into
// IPv6 (each 32-bit word in the machine's byte order).
bool loopbackOrAny(std::string_view address) {
  constexpr std::string_view kAddresses[] = {"0100007F", "00000000", "00000000000000000000000001000000",
                                             "00000000000000000000000000000000",
                                             "0000000000000000FFFF00000100007F"};
  return std::find(std::begin(kAddresses), std::end(kAddresses), address) != std::end(kAddresses);
}

// The inodes of sockets listening at `port` on loopback or every address, IPv4 and IPv6.
std::set<std::string> listeningInodes(int port) {
  std::set<std::string> inodes;
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "%04X", port);
  for (const char* tableFile : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(tableFile);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.find(':');
      if (state != "0A" || colon == std::string::npos) continue;
      const std::string_view address(local.data(), colon);
      if (loopbackOrAny(address) && local.substr(colon + 1) == wanted) inodes.insert(inode);
    }
  }
  return inodes;
}

// The sockets among `inodes` of which the process holds a descriptor.
std::set<std::string> socketsHeldBy(int pid, const std::set<std::string>& inodes) {
  std::set<std::string> held;
  std::error_code error;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || !target.starts_with("socket:[")) continue;
    if (auto inode = target.substr(8, target.size() - 9); inodes.contains(inode))
      held.insert(std::move(inode));
  }
  return held;
}

class SystemLocalServerHost final : public LocalServerHost {
 public:
  std::optional<std::vector<std::string>> commandLine(int pid) const override {
    if (pid < 1) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(file, argument, '\0')) arguments.push_back(argument);
    if (arguments.empty()) return std::nullopt;  // a zombie or a kernel thread
    return arguments;
  }

  bool listensOn(int pid, int port) const override { return !listeningSockets(pid, port).empty(); }

  std::set<std::string> listeningSockets(int pid, int port) const override {
    std::set<std::string> held;
    if (pid < 1) return held;
    const auto inodes = listeningInodes(port);
    if (inodes.empty()) return held;
    std::vector<int> members{pid};
    for (const auto& member : foundation::posix::runningProcessTree(pid))
      if (member.pid != pid) members.push_back(member.pid);
    for (const int member : members) {
      const auto ofMember = socketsHeldBy(member, inodes);
      held.insert(ofMember.begin(), ofMember.end());
    }
    return held;
  }

  std::vector<int> holdersOf(const std::set<std::string>& sockets) const override {
    std::vector<int> holders;
    if (sockets.empty()) return holders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (!socketsHeldBy(pid, sockets).empty()) holders.push_back(pid);
    }
    return holders;
  }

  std::optional<std::vector<int>> portHolders(int port) const override {
    const auto inodes = listeningInodes(port);
    if (inodes.empty()) return std::nullopt;
    return holdersOf(inodes);
  }

  bool canBind(int port) const override {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
  }

  std::filesystem::path installPrefix() const override {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().parent_path();
  }

  bool isExecutableFile(const std::filesystem::path& path) const override {
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && access(path.c_str(), X_OK) == 0;
  }

  std::vector<std::string> environment() const override {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
  }
};

}  // namespace

LocalServerHost& LocalServerHost::system() {
  static SystemLocalServerHost host;
  return host;
}

}  // namespace tavrin::formatting
