#pragma once
// What the process writes to stderr while this lives, kept in a pipe rather than a file, so
// that a test of a full disk (FileSizeLimit) can still read it. Holds up to a pipe's buffer
// (64 KiB); more would block the writer. Test thread.

#include <string>

namespace tavrin::testsupport {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Ends the capture (stderr goes where it went before) and gives what was written.
  std::string finish();

 private:
  int savedStderr_ = -1;
  int readEnd_ = -1;
  std::string captured_;
};

}  // namespace tavrin::testsupport
