#pragma once
// For desktop tests: the whole X screen written as a binary PPM file, and a key held down
// the way a user holds one. Test thread.

#include <memory>
#include <optional>
#include <string>

namespace tavrin::platform {

// False when the display or its image cannot be read, or the file cannot be written.
bool saveScreenshot(const std::string& path);
// Presses or releases the key with this keysym name ("Shift_L") through XTest.
bool setKeyDown(const std::string& keysymName, bool down);
// Whether the key with this keysym name is down now.
bool isKeyDown(const std::string& keysymName);

// A minimal clipboard manager: it owns CLIPBOARD_MANAGER and, when asked to SAVE_TARGETS,
// copies the clipboard's UTF-8 text. Runs a thread of its own.
class FakeClipboardManager {
 public:
  FakeClipboardManager();
  ~FakeClipboardManager();
  // The text saved so far; waits up to two seconds for a save to finish.
  std::optional<std::string> savedText();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::platform
