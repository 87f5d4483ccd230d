#pragma once
// For desktop tests: the whole X screen written as a binary PPM file, a key held down the way
// a user holds one, and a window closed as its close button does. Test thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::foundation {
class ChildProcess;
}

namespace tavrin::platform {

// False when the display or its image cannot be read, or the file cannot be written.
bool saveScreenshot(const std::string& path);
// Asks the window manager to close the top-level `window` (an X window id), which it does as
// for its close button: the client is asked to close, not destroyed.
bool closeWindowAsItsCloseButtonDoes(unsigned long window);
// Presses or releases the key with this keysym name ("Shift_L") through XTest.
bool setKeyDown(const std::string& keysymName, bool down);
// Presses or releases the key with this X keycode (108: the key right of the space bar),
// whatever the layout makes of it.
bool setKeycodeDown(int keycode, bool down);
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

// A second X server of the test's own on a free display number (its output in `log`), with every
// extension or without XTEST; sent SIGTERM by end() or when this goes. It may still be starting.
class SecondXServer {
 public:
  enum class Extensions { all, withoutXTest };
  SecondXServer(const std::filesystem::path& log, Extensions extensions);
  ~SecondXServer();
  SecondXServer(const SecondXServer&) = delete;
  SecondXServer& operator=(const SecondXServer&) = delete;

  // ":<number>".
  const std::string& display() const { return display_; }
  bool isRunning() const;
  // Waits until it takes clients; false when it ended first or `limit` passed.
  bool waitUntilItServes(std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // Ends the server as a logout does: its clients' connections break.
  void end();

 private:
  std::string display_;
  std::unique_ptr<foundation::ChildProcess> server_;
};

}  // namespace tavrin::platform
