#include "platform/pulse/PulseTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "testsupport/Command.h"

namespace tavrin::platform::pulse {

std::string pactl(const std::string& arguments) {
  const auto result = testsupport::runCommand("pactl " + arguments + " 2>/dev/null");
  return result.exitCode == 0 ? result.output : std::string();
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& extraEnvironment) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  for (const auto& [key, value] : extraEnvironment) environment.push_back(key + "=" + value);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start " + arguments.front());
}

ChildProcess::~ChildProcess() {
  if (waited_) return;
  ::kill(pid_, SIGTERM);
  wait();
}

int ChildProcess::wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waited_ = true;
  return status;
}

OwnDaemon::OwnDaemon(const std::filesystem::path& folder) {
  for (const char* sub : {"runtime", "state", "home"}) std::filesystem::create_directories(folder / sub);
  const auto socket = folder / "runtime" / "native";
  address_ = "unix:" + socket.string();
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                               "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error", "-L",
                               "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
                               "-L", "module-null-sink sink_name=own_output"},
      std::vector<std::pair<std::string, std::string>>{{"HOME", (folder / "home").string()},
                                                       {"PULSE_RUNTIME_PATH", (folder / "runtime").string()},
                                                       {"PULSE_STATE_PATH", (folder / "state").string()}});
}

void OwnDaemon::freeze(bool frozen) { ::kill(process_->pid(), frozen ? SIGSTOP : SIGCONT); }

bool OwnDaemon::answers() const { return !pactl("-s " + address_ + " info").empty(); }

void feedTestMicrophone(const std::vector<float>& interleaved) {
  const char* path = std::getenv("TAVRIN_PULSE_MICROPHONE_FIFO");
  if (!path) throw std::runtime_error("no test microphone");
  feedPipeSource(path, interleaved);
}

void feedPipeSource(const std::filesystem::path& pipe, const std::vector<float>& interleaved) {
  // The sound server reads the pipe only while something records from its source: without a
  // deadline, a recording that never started would hang the test instead of failing it.
  constexpr int kStalledMilliseconds = 10'000;
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the test microphone " + pipe.string());
  const auto* bytes = reinterpret_cast<const char*>(interleaved.data());
  std::size_t left = interleaved.size() * sizeof(float);
  while (left > 0) {
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, kStalledMilliseconds) == 0) {
      ::close(fd);
      throw std::runtime_error("the test microphone " + pipe.string() +
                               " took nothing for 10 s: no recording reads from it");
    }
    const auto written = ::write(fd, bytes, left);
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (written <= 0) break;
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

PipeSource::PipeSource(std::string name) : name_(std::move(name)) {
  const char* microphone = std::getenv("TAVRIN_PULSE_MICROPHONE_FIFO");
  if (!microphone) throw std::runtime_error("no test microphone");
  pipe_ = std::filesystem::path(microphone).parent_path() / name_;
  module_ = pactl("load-module module-pipe-source source_name=" + name_ + " file=" + pipe_.string() +
                  " format=float32le rate=48000 channels=2 source_properties=device.description=" + name_);
  while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
  if (module_.empty()) throw std::runtime_error("cannot load the pipe source " + name_);
}

PipeSource::~PipeSource() { unload(); }

void PipeSource::feed(const std::vector<float>& interleaved) const {
  const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the pipe source " + name_);
  // Pieces of at most PIPE_BUF bytes go in whole or not at all, so no frame is ever cut.
  const auto* bytes = reinterpret_cast<const char*>(interleaved.data());
  std::size_t left = interleaved.size() * sizeof(float);
  while (left > 0) {
    const std::size_t piece = std::min<std::size_t>(left, PIPE_BUF);
    if (::write(fd, bytes, piece) != static_cast<ssize_t>(piece)) break;
    bytes += piece;
    left -= piece;
  }
  ::close(fd);
}

void PipeSource::unload() {
  if (module_.empty()) return;
  pactl("unload-module " + module_);
  module_.clear();
}

}  // namespace tavrin::platform::pulse
