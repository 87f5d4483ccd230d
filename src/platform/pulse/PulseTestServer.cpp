#include "platform/pulse/PulseTestServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace tavrin::platform::pulse {

std::string pactl(const std::string& arguments) {
  const std::string command = "pactl " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  std::array<char, 4096> buffer{};
  while (const auto read = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), read);
  return pclose(pipe) == 0 ? output : std::string();
}

void feedTestMicrophone(const std::vector<float>& interleaved) {
  const char* path = std::getenv("TAVRIN_PULSE_MICROPHONE_FIFO");
  if (!path) throw std::runtime_error("no test microphone");
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the test microphone");
  const auto* bytes = reinterpret_cast<const char*>(interleaved.data());
  std::size_t left = interleaved.size() * sizeof(float);
  while (left > 0) {
    const auto written = ::write(fd, bytes, left);
    if (written <= 0) break;
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

}  // namespace tavrin::platform::pulse
