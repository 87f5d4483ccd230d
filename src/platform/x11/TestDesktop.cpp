#include "platform/x11/TestDesktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"

namespace tavrin::platform {

bool saveScreenshot(const std::string& path) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return false;
  }
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << image->width << " " << image->height << "\n255\n";
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                           static_cast<char>(pixel & 0xff)};
      file.write(rgb, 3);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return static_cast<bool>(file);
}

bool closeWindowAsItsCloseButtonDoes(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager-like tool, as the window manager's own close is
  const bool sent = XSendEvent(display, DefaultRootWindow(display), False,
                               SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

bool setKeycodeDown(int keycode, bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool sent = keycode > 0 && XTestFakeKeyEvent(display, static_cast<unsigned>(keycode),
                                                     down ? True : False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

bool setKeyDown(const std::string& keysymName, bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName.c_str()));
  XCloseDisplay(display);
  return code != 0 && setKeycodeDown(code, down);
}

bool isKeyDown(const std::string& keysymName) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName.c_str()));
  char keys[32];
  XQueryKeymap(display, keys);
  XCloseDisplay(display);
  return code != 0 && (keys[code / 8] & (1 << (code % 8)));
}

struct FakeClipboardManager::State {
  Display* display = XOpenDisplay(nullptr);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  std::mutex lock;
  std::condition_variable saved;
  std::optional<std::string> text;  // guarded by lock
  bool stopping = false;            // guarded by lock
  std::thread thread;

  Atom atom(const char* name) { return XInternAtom(display, name, False); }

  void run() {
    for (;;) {
      {
        std::lock_guard guard(lock);
        if (stopping) return;
      }
      if (!XPending(display)) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest && event.xselectionrequest.target == atom("SAVE_TARGETS")) {
        save(event.xselectionrequest);
      }
    }
  }

  void save(const XSelectionRequestEvent& request) {
    XConvertSelection(display, atom("CLIPBOARD"), atom("UTF8_STRING"), atom("SAVED"), window, CurrentTime);
    XEvent event;
    do {
      XNextEvent(display, &event);
    } while (event.type != SelectionNotify);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (event.xselection.property != None &&
        XGetWindowProperty(display, window, atom("SAVED"), 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      std::lock_guard guard(lock);
      text = std::string(reinterpret_cast<char*>(data), count);
      saved.notify_all();
    }
    if (data) XFree(data);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = request.property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }
};

FakeClipboardManager::FakeClipboardManager() : state_(std::make_unique<State>()) {
  // Own the selection before the constructor returns, so a test's hand-over always finds us.
  XSetSelectionOwner(state_->display, state_->atom("CLIPBOARD_MANAGER"), state_->window, CurrentTime);
  XSync(state_->display, False);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

FakeClipboardManager::~FakeClipboardManager() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
  }
  state_->thread.join();
  XCloseDisplay(state_->display);
}

std::optional<std::string> FakeClipboardManager::savedText() {
  std::unique_lock guard(state_->lock);
  state_->saved.wait_for(guard, std::chrono::seconds(2), [&] { return state_->text.has_value(); });
  return state_->text;
}

SecondXServer::SecondXServer(const std::filesystem::path& log, Extensions extensions) {
  int number = 300 + static_cast<int>(::getpid() % 400);
  while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
  display_ = ":" + std::to_string(number);
  // -noreset: as a desktop's server, it does not start over (refusing clients meanwhile) when
  // its last client goes, such as a readiness probe.
  std::vector<std::string> arguments{display_, "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"};
  if (extensions == Extensions::withoutXTest) arguments.insert(arguments.end(), {"-extension", "XTEST"});
  server_ = foundation::ChildProcess::start("/usr/bin/Xvfb", arguments, {{}, log});
}

SecondXServer::~SecondXServer() { end(); }

bool SecondXServer::isRunning() const { return server_ && server_->isRunning(); }

bool SecondXServer::waitUntilItServes(std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The server that answers must be ours: the display's lock file names its process.
  const auto ours = [&] {
    std::ifstream lock("/tmp/.X" + display_.substr(1) + "-lock");
    int pid = 0;
    return lock >> pid && pid == server_->pid();
  };
  while (isRunning()) {
    if (Display* client = XOpenDisplay(display_.c_str())) {
      XCloseDisplay(client);
      if (ours()) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void SecondXServer::end() {
  if (server_) server_->signal(foundation::ProcessSignal::terminate);
}

}  // namespace tavrin::platform
