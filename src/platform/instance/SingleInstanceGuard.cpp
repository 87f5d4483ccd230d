// The single-instance guard on Linux: flock on "tavrin.lock" and a Unix stream socket
// "tavrin.socket" in the runtime folder, or, when that path is too long for a socket address,
// one named for the runtime folder in a short private folder under /tmp. The request is "activate\n" followed
// by one URL per line; the first copy answers nothing and reads at most kMaxRequestBytes within
// kRequestDeadline. Both ends check that the other is the same user.

#include "foundation/SingleInstanceGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#include "foundation/AppDirectories.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/Sha256.h"

namespace tavrin::foundation {
namespace {

constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// The whole of one request: a client that drips bytes cannot keep a real launch waiting.
constexpr std::chrono::milliseconds kRequestDeadline{2000};
// The private folder made when neither the runtime folder nor /tmp/tavrin-<uid> is ours.
constexpr std::string_view kFallbackPrefix = "/tmp/tavrin-instance-";
// mkdtemp's template for it, spelt whole: GCC 12 at -O2 takes the prefix plus "XXXXXX"
// for a write past the string object (a false -Warray-bounds).
constexpr std::string_view kFallbackTemplate = "/tmp/tavrin-instance-XXXXXX";
static_assert(kFallbackTemplate.starts_with(kFallbackPrefix));
constexpr const char* kSocketName = "tavrin.socket";
constexpr int kConnectAttempts = 40;  // the first copy may still be binding its socket

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

bool sendWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads one request until the peer closes, within a size bound and a total deadline.
std::optional<std::string> readRequest(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kRequestDeadline;
  std::string request;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;  // a signal handled on this thread
    if (polled <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return request;
    request.append(buffer, static_cast<std::size_t>(n));
    if (request.size() > kMaxRequestBytes) return std::nullopt;
  }
}

std::optional<std::vector<std::string>> parseActivation(const std::string& request) {
  std::istringstream lines(request);
  std::string line;
  if (!std::getline(lines, line) || line != "activate") return std::nullopt;
  std::vector<std::string> urls;
  while (std::getline(lines, line)) {
    if (!line.empty()) urls.push_back(line);
  }
  return urls;
}

bool peerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Asks the first copy to activate; why it could not be asked, or none when it was.
std::optional<std::string> sendActivation(const std::filesystem::path& socketPath,
                                          const std::vector<std::string>& urls) {
  const auto address = socketAddress(socketPath);
  if (!address) return "the path is too long for a socket";
  std::string request = "activate\n";
  for (const auto& url : urls) {
    if (url.find('\n') == std::string::npos) request += url + "\n";
  }
  int lastError = 0;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::string(std::strerror(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      // Only a copy of ours hears the URLs (a sign-in callback carries its code).
      if (!peerIsSameUser(fd.get())) return "another user's program listens there";
      if (!sendWhole(fd.get(), request)) return std::string(std::strerror(errno));
      return std::nullopt;
    }
    lastError = errno;
    ::usleep(50'000);
  }
  return std::string(std::strerror(lastError));
}

// Where the socket of the copy that holds the lock in `runtime` lives: beside the lock when
// that path fits a socket address, else in a short private folder of ours, named for the
// runtime folder so that launches with another runtime folder never share it.
std::optional<std::filesystem::path> socketPathFor(const std::filesystem::path& runtime) {
  auto beside = runtime / kSocketName;
  if (socketAddress(beside)) return beside;
  auto folder = privateFolder("/tmp/tavrin-" + std::to_string(::getuid()));
  if (!folder) folder = fallbackPrivateFolder();
  if (!folder) return std::nullopt;
  return *folder / ("tavrin-" + sha256Hex(runtime.string()).substr(0, 16) + ".socket");
}

// Makes room for the guard's file at `path`: anything there that is not of the `wanted`
// type (a folder or a FIFO under the lock's or the socket's name) is moved aside, so it
// can neither disable the guard nor keep the first copy from listening. The runtime folder
// is private, so whatever is there is the user's own. False when it could not be moved.
bool moveAsideUnless(const std::filesystem::path& path, mode_t wanted) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || (info.st_mode & S_IFMT) == wanted) return true;
  const std::string aside = path.string() + ".aside-" + std::to_string(::getpid()) + "-" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // A launch beside this one may have moved it first.
  return ::rename(path.c_str(), aside.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

std::optional<std::filesystem::path> fallbackPrivateFolder() {
  const auto state = xdgStateHome() / "tavrin";
  std::error_code ignored;
  std::filesystem::create_directories(state, ignored);
  FileDescriptor note(
      ::open((state / "instance-folder").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!note || ::flock(note.get(), LOCK_EX) != 0) return std::nullopt;
  char buffer[512];
  const ssize_t size = ::pread(note.get(), buffer, sizeof(buffer), 0);
  std::string remembered(buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
  while (!remembered.empty() && remembered.back() == '\n') remembered.pop_back();
  if (remembered.starts_with(kFallbackPrefix) &&
      remembered.find('/', kFallbackPrefix.size()) == std::string::npos) {
    if (auto folder = privateFolder(remembered)) return folder;
  }
  std::string made(kFallbackTemplate);
  if (::mkdtemp(made.data()) == nullptr) return std::nullopt;
  const std::string line = made + "\n";
  if (::ftruncate(note.get(), 0) != 0 ||
      ::pwrite(note.get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    return std::nullopt;
  }
  return privateFolder(made);
}

std::optional<std::filesystem::path> instanceRuntimeDirectory() {
  if (const auto runtime = environmentValue("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    std::filesystem::path path(*runtime);
    if (path.is_absolute() && isPrivateFolder(path)) return path;
  }
  if (auto folder = privateFolder("/tmp/tavrin-" + std::to_string(::getuid()))) return folder;
  return fallbackPrivateFolder();
}

bool isPrivateFolder(const std::filesystem::path& folder) {
  struct stat info {};
  // Someone else's folder, a link, or one others can write could hand us their socket.
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 0077) == 0;
}

std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder;
}

struct SingleInstanceGuard::Listener {
  FileDescriptor lock;
  FileDescriptor socket;
  FileDescriptor wakeRead;
  FileDescriptor wakeWrite;
  std::filesystem::path socketPath;
  std::thread thread;

  void run(const ActivationHandler& onActivate) const {
    for (;;) {
      pollfd ready[2] = {{socket.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      FileDescriptor peer(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer || !peerIsSameUser(peer.get())) continue;
      const auto request = readRequest(peer.get());
      if (!request) continue;
      if (auto urls = parseActivation(*request); urls && onActivate) onActivate(std::move(*urls));
    }
  }

  ~Listener() {
    if (thread.joinable()) {
      const char wake = 1;
      (void)!::write(wakeWrite.get(), &wake, 1);
      thread.join();
    }
    if (socket) ::unlink(socketPath.c_str());
  }
};

SingleInstanceGuard::SingleInstanceGuard(ActivationHandler onActivate, Options options)
    : onActivate_(std::move(onActivate)),
      directory_(options.runtimeDirectory ? options.runtimeDirectory : instanceRuntimeDirectory()),
      logger_("launch", options.log != nullptr ? *options.log : systemUnifiedLog()) {
  if (directory_) socketPath_ = socketPathFor(*directory_).value_or(std::filesystem::path{});
}

SingleInstanceGuard::SingleInstanceGuard(ActivationHandler onActivate)
    : SingleInstanceGuard(std::move(onActivate), Options{}) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

std::filesystem::path SingleInstanceGuard::socketPath() const { return socketPath_; }

bool SingleInstanceGuard::terminateIfAnotherInstanceIsRunning(const std::vector<std::string>& urlsToForward) {
  if (isHostedByTestRunner() || listener_ || !directory_) return true;
  moveAsideUnless(*directory_ / "tavrin.lock", S_IFREG);
  FileDescriptor lock(
      ::open((*directory_ / "tavrin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return true;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    logger_.error(kDuplicateInstanceMessage);
    if (const auto failure = sendActivation(socketPath(), urlsToForward)) {
      activationFailure_ = "Tavrin is already running, but this launch cannot reach it at " +
                           socketPath().string() + " (" + *failure + ")";
      logger_.error(*activationFailure_);
    }
    return false;
  }
  auto listener = std::make_unique<Listener>();
  listener->lock = std::move(lock);
  listener->socketPath = socketPath();
  const auto address = socketAddress(listener->socketPath);
  int wake[2];
  if (!address || ::pipe2(wake, O_CLOEXEC) != 0) {
    logger_.error("Other launches of Tavrin cannot reach this one: no socket at " +
                  listener->socketPath.string());
    listener_ = std::move(listener);  // keep the lock: we are still the first copy
    return true;
  }
  listener->wakeRead = FileDescriptor(wake[0]);
  listener->wakeWrite = FileDescriptor(wake[1]);
  // Holding the lock, any socket file left here belongs to a copy that has died; anything
  // else under its name is moved out of the way.
  moveAsideUnless(listener->socketPath, S_IFSOCK);
  ::unlink(listener->socketPath.c_str());
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::chmod(listener->socketPath.c_str(), 0600) != 0 || ::listen(socket.get(), 8) != 0) {
    logger_.error("Other launches of Tavrin cannot reach this one: no socket at " +
                  listener->socketPath.string() + " (" + std::strerror(errno) + ")");
    listener_ = std::move(listener);  // keep the lock: we are still the first copy
    return true;
  }
  listener->socket = std::move(socket);
  listener->thread = std::thread([listener = listener.get(), this] { listener->run(onActivate_); });
  listener_ = std::move(listener);
  return true;
}

}  // namespace tavrin::foundation
