#pragma once
// What the local model server's manager asks of the system about processes and ports: a
// process's command line, whether a process holds the listening socket of a loopback
// port, which processes hold a loopback port, whether a loopback port is free to bind, where the application
// is installed, and the environment to hand on. The system's version lives in src/platform/localmodel/. Any
// thread.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin::formatting {

class LocalServerHost {
 public:
  virtual ~LocalServerHost() = default;

  // The arguments the process was started with (the program first); nothing when the
  // process is gone or may not be examined.
  virtual std::optional<std::vector<std::string>> commandLine(int pid) const = 0;
  // Whether the process, or a process of the group it leads (the server behind a wrapper
  // script), holds the socket listening on 127.0.0.1 at `port`.
  virtual bool listensOn(int pid, int port) const = 0;
  // The listening sockets on 127.0.0.1 at `port` that the process, or a process of what it
  // started, holds (their inode numbers); none when it holds none.
  virtual std::set<std::string> listeningSockets(int pid, int port) const = 0;
  // The running processes that hold any of `sockets`.
  virtual std::vector<int> holdersOf(const std::set<std::string>& sockets) const = 0;
  // The running processes that hold a socket listening at `port` on 127.0.0.1, on ::1 or on
  // every address, whoever started them; none when no socket listens there, and an empty
  // list when the holders may not be examined (another user's).
  virtual std::optional<std::vector<int>> portHolders(int port) const = 0;
  // Whether a socket can bind 127.0.0.1 at `port` just now.
  virtual bool canBind(int port) const = 0;
  // The installation prefix of the running program (the folder above its "bin").
  virtual std::filesystem::path installPrefix() const = 0;
  // Whether `path` is a regular file we may execute.
  virtual bool isExecutableFile(const std::filesystem::path& path) const = 0;
  // Our environment as "NAME=value" entries.
  virtual std::vector<std::string> environment() const = 0;

  static LocalServerHost& system();
};

}  // namespace tavrin::formatting
