#include "testsupport/StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tavrin::testsupport {

StderrCapture::StderrCapture() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  std::fflush(stderr);
  savedStderr_ = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  readEnd_ = ends[0];
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
  if (readEnd_ < 0) return captured_;
  std::fflush(stderr);
  ::dup2(savedStderr_, STDERR_FILENO);
  ::close(savedStderr_);
  char buffer[4096];
  for (ssize_t got; (got = ::read(readEnd_, buffer, sizeof buffer)) > 0;)
    captured_.append(buffer, static_cast<std::size_t>(got));
  ::close(readEnd_);
  readEnd_ = -1;
  return captured_;
}

}  // namespace tavrin::testsupport
