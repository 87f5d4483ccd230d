#include "platform/x11/X11HotkeyEventTap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace tavrin::shortcuts {

namespace {

// Linux thread names hold at most 15 bytes.
constexpr char kThreadName[] = "tavrin-hotkeys";

// Xlib reports protocol errors through one process-wide handler; ours counts the errors of the
// connection that is grabbing keys on this thread (a refused grab is BadAccess) and hands every
// other error to the handler that was installed before.
thread_local Display* tGrabbingDisplay = nullptr;
thread_local int tGrabErrors = 0;
XErrorHandler gPreviousErrorHandler = nullptr;

int onXError(Display* display, XErrorEvent* error) {
  if (display == tGrabbingDisplay) {
    ++tGrabErrors;
    return 0;
  }
  return gPreviousErrorHandler != nullptr ? gPreviousErrorHandler(display, error) : 0;
}

// Xlib's default reaction to a lost connection ends the process; for our connections the
// listener is marked dead instead (by the per-connection exit handler) and is restarted.
std::mutex gOwnDisplaysMutex;
std::set<Display*> gOwnDisplays;  // guarded by gOwnDisplaysMutex
XIOErrorHandler gPreviousIOErrorHandler = nullptr;

int onXIOError(Display* display) {
  {
    std::lock_guard lock(gOwnDisplaysMutex);
    if (gOwnDisplays.count(display) != 0) return 0;
  }
  return gPreviousIOErrorHandler != nullptr ? gPreviousIOErrorHandler(display) : 0;
}

void installErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    gPreviousErrorHandler = XSetErrorHandler(onXError);
    gPreviousIOErrorHandler = XSetIOErrorHandler(onXIOError);
  });
}

// Opens a connection whose loss marks `dead` instead of ending the process.
Display* openOwnDisplay(XIOErrorExitHandler onLost, void* listener) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  {
    std::lock_guard lock(gOwnDisplaysMutex);
    gOwnDisplays.insert(display);
  }
  XSetIOErrorExitHandler(display, onLost, listener);
  return display;
}

// Also for a lost connection: Xlib then only frees it.
void closeOwnDisplay(Display* display) {
  if (display == nullptr) return;
  XCloseDisplay(display);
  std::lock_guard lock(gOwnDisplaysMutex);
  gOwnDisplays.erase(display);
}

struct ModifierMask {
  ModifierFlags flag;
  unsigned int mask;
};
// Super stands for Command and Alt for Option.
constexpr std::array<ModifierMask, 4> kModifierMasks{{
    {modifierFlags::shift, ShiftMask},
    {modifierFlags::control, ControlMask},
    {modifierFlags::option, Mod1Mask},
    {modifierFlags::command, Mod4Mask},
}};
constexpr int kUnknownDevice = -1;
constexpr std::array<unsigned int, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

bool isKeyCombination(const ShortcutBinding& binding) {
  return binding.kind.isCombo() && !ShortcutBinding::modifierFlag(binding.kind.keyCode());
}

class X11HotkeyEventTap final : public HotkeyEventTap,
                                public std::enable_shared_from_this<X11HotkeyEventTap> {
 public:
  X11HotkeyEventTap(TapCallback callback, std::shared_ptr<SyntheticKeyRegistry> syntheticKeys,
                    HotkeyLogWriter log)
      : callback_(std::move(callback)), syntheticKeys_(std::move(syntheticKeys)), log_(std::move(log)) {}

  ~X11HotkeyEventTap() override {
    stop_.store(true);
    wake();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    closeOwnDisplay(queryDisplay_);
    for (int fd : wakePipe_) {
      if (fd >= 0) close(fd);
    }
  }

  // The failure, or empty once the thread listens.
  std::string start() {
    if (pipe2(wakePipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0)
      return "Cannot create the listener's wake-up pipe.";
    std::promise<std::string> started;
    auto result = started.get_future();
    thread_ = std::thread([self = shared_from_this(), started = std::move(started)]() mutable {
      self->run(std::move(started));
    });
    return result.get();
  }

  void setEnabled(bool enabled) override {
    enabled_.store(enabled);
    requestRegrab();
  }
  bool isEnabled() const override { return enabled_.load(); }
  bool isValid() const override { return running_.load() && !dead_.load() && !queryDead_.load(); }
  void invalidate() override {
    stop_.store(true);
    wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }
  void setBindings(const std::map<HotkeyAction, ShortcutBinding>& bindings) override {
    {
      std::lock_guard lock(bindingsMutex_);
      bindings_ = bindings;
    }
    requestRegrab();
  }
  bool isKeyDown(KeyCode keyCode) override {
    auto x11 = x11KeyCodeFor(keyCode);
    if (!x11) return false;
    auto keys = queryKeymap();
    return keys[*x11 / 8] & (1 << (*x11 % 8));
  }
  ModifierFlags heldModifierFlags() override {
    auto keys = queryKeymap();
    ModifierFlags flags = 0;
    for (KeyCode key : {54, 55, 56, 58, 59, 60, 61, 62}) {
      auto x11 = x11KeyCodeFor(key);
      if (x11 && (keys[*x11 / 8] & (1 << (*x11 % 8)))) flags |= *ShortcutBinding::modifierFlag(key);
    }
    return flags;
  }

 private:
  // A lost connection makes the listener count as dead instead of ending the process.
  static void onIOErrorExit(Display*, void* self) {
    static_cast<X11HotkeyEventTap*>(self)->dead_.store(true);
  }
  static void onQueryIOErrorExit(Display*, void* self) {
    static_cast<X11HotkeyEventTap*>(self)->queryDead_.store(true);
  }

  std::array<char, 32> queryKeymap() {
    std::array<char, 32> keys{};
    std::lock_guard lock(queryMutex_);
    if (queryDisplay_ != nullptr && !queryDead_.load()) XQueryKeymap(queryDisplay_, keys.data());
    return keys;
  }

  void wake() {
    if (wakePipe_[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] auto written = write(wakePipe_[1], &byte, 1);
    }
  }
  void requestRegrab() {
    regrab_.store(true);
    wake();
  }

  std::string connect() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session != nullptr && std::string_view{session} == "wayland") {
      return "Global shortcuts need an X11 session; Wayland sessions cannot observe keys of other "
             "applications.";
    }
    display_ = openOwnDisplay(onIOErrorExit, this);
    if (display_ == nullptr) return "Cannot connect to the X display to watch for global shortcuts.";
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
      return "The X server has no XInput extension.";
    }
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
      return "The X server does not offer XInput 2.2.";
    }
    root_ = DefaultRootWindow(display_);
    findXTestKeyboard();
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display_, root_, &mask, 1);
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    {
      std::lock_guard lock(queryMutex_);
      queryDisplay_ = openOwnDisplay(onQueryIOErrorExit, this);
    }
    if (queryDisplay_ == nullptr) return "Cannot open a second X connection for keyboard queries.";
    resynchronise();
    applyGrabs();
    XSync(display_, False);
    return dead_.load() ? "The X connection was lost while starting." : "";
  }

  void findXTestKeyboard() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST") != nullptr) {
        xtestDevice_ = devices[i].deviceid;
      }
    }
    XIFreeDeviceInfo(devices);
  }

  void resynchronise() {
    auto keys = queryKeymap();
    std::vector<X11KeyCode> down;
    for (X11KeyCode code = 8; code < 256; ++code) {
      if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
    }
    converter_.resynchronise(down);
  }

  void run(std::promise<std::string> started) {
    pthread_setname_np(pthread_self(), kThreadName);
    installErrorHandlers();
    std::string failure = connect();
    if (!failure.empty()) {
      closeOwnDisplay(display_);
      display_ = nullptr;
      started.set_value(failure);
      return;
    }
    running_.store(true);
    started.set_value("");
    loop();
    running_.store(false);
    if (!dead_.load()) ungrabAll();
    closeOwnDisplay(display_);
    display_ = nullptr;
  }

  void loop() {
    std::array<pollfd, 2> fds{{{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}}};
    while (!stop_.load() && !dead_.load()) {
      if (regrab_.exchange(false)) applyGrabs();
      while (!stop_.load() && !dead_.load() && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      if (stop_.load() || dead_.load()) break;
      XFlush(display_);
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        char buffer[64];
        while (read(wakePipe_[0], buffer, sizeof buffer) > 0) {
        }
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) dead_.store(true);
    }
  }

  void handle(XEvent& event) {
    // While one of our grabs is active the server sends us the keyboard's core events instead
    // of raw ones.
    if (event.type == KeyPress || event.type == KeyRelease) {
      handleKey(event.xkey.keycode, event.type == KeyPress, kUnknownDevice, false, event.xkey.time);
      return;
    }
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) return;
    if (!XGetEventData(display_, cookie)) return;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      handleKey(static_cast<X11KeyCode>(raw->detail), cookie->evtype == XI_RawKeyPress, raw->sourceid,
                (raw->flags & XIKeyRepeat) != 0, raw->time);
    }
    XFreeEventData(display_, cookie);
  }

  // One key event reaches us once as a raw event, or as a core event of our grab, or as both
  // (the press that activates a grab): the server time tells them apart.
  bool alreadySeen(X11KeyCode keyCode, bool pressed, Time time) {
    for (const auto& seen : recent_) {
      if (seen.keyCode == keyCode && seen.pressed == pressed && seen.time == time) return true;
    }
    recent_[recentNext_] = {keyCode, pressed, time};
    recentNext_ = (recentNext_ + 1) % recent_.size();
    return false;
  }

  void handleKey(X11KeyCode keyCode, bool pressed, int sourceDevice, bool repeat, Time time) {
    if (alreadySeen(keyCode, pressed, time)) return;
    if (sourceDevice == xtestDevice_ && syntheticKeys_ && syntheticKeys_->consume(keyCode, pressed)) return;
    auto event = converter_.convert(keyCode, pressed);
    if (!event || (repeat && event->type == KeyEventType::flagsChanged)) return;
    if (!enabled_.load()) return;
    callback_(TapEvent{TapEvent::Kind::key, *event});
  }

  void ungrabAll() {
    for (const auto& [keyCode, modifiers] : grabbed_)
      XUngrabKey(display_, static_cast<int>(keyCode), modifiers, root_);
    grabbed_.clear();
  }

  // Grabs every key combination with the Lock and NumLock variants and with each set of extra
  // modifiers, since a combination also starts with more modifiers held than it names.
  void applyGrabs() {
    ungrabAll();
    if (!enabled_.load()) return;
    std::map<HotkeyAction, ShortcutBinding> bindings;
    {
      std::lock_guard lock(bindingsMutex_);
      bindings = bindings_;
    }
    for (const auto& [action, binding] : bindings) {
      if (isKeyCombination(binding)) grabCombination(binding);
    }
    XFlush(display_);
  }

  void grabCombination(const ShortcutBinding& binding) {
    const KeyCode key = binding.kind.keyCode();
    const ModifierFlags required = binding.kind.modifiersRawValue() & modifierFlags::mask;
    auto x11 = x11KeyCodeFor(key);
    // Fn never reaches X11 except as the flag our conversion gives the function keys.
    if (!x11 || ((required & modifierFlags::function) != 0 && !carriesFunctionFlag(key))) return;
    unsigned int base = 0;
    std::vector<unsigned int> extras;
    for (const auto& modifier : kModifierMasks) {
      if ((required & modifier.flag) != 0) {
        base |= modifier.mask;
      } else {
        extras.push_back(modifier.mask);
      }
    }
    const std::size_t before = grabbed_.size();
    tGrabbingDisplay = display_;
    tGrabErrors = 0;
    for (unsigned int subset = 0; subset < (1U << extras.size()); ++subset) {
      unsigned int modifiers = base;
      for (std::size_t i = 0; i < extras.size(); ++i) {
        if ((subset & (1U << i)) != 0) modifiers |= extras[i];
      }
      for (unsigned int lock : kLockVariants) {
        XGrabKey(display_, static_cast<int>(*x11), modifiers | lock, root_, False, GrabModeAsync,
                 GrabModeAsync);
        grabbed_.emplace_back(*x11, modifiers | lock);
      }
    }
    XSync(display_, False);
    tGrabbingDisplay = nullptr;
    if (tGrabErrors == 0) return;
    for (std::size_t i = before; i < grabbed_.size(); ++i) {
      XUngrabKey(display_, static_cast<int>(grabbed_[i].first), grabbed_[i].second, root_);
    }
    grabbed_.resize(before);
    if (log_) {
      log_(foundation::DiagnosticLog::Level::warning, "hotkey.tap.grab_refused",
           "Another application holds this shortcut; it is observed but not swallowed",
           {{"shortcut", ShortcutBinding::displayText(binding)}});
    }
  }

  TapCallback callback_;
  std::shared_ptr<SyntheticKeyRegistry> syntheticKeys_;
  HotkeyLogWriter log_;
  std::thread thread_;
  std::array<int, 2> wakePipe_{-1, -1};
  std::atomic<bool> enabled_{true};
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> dead_{false};
  std::atomic<bool> queryDead_{false};
  std::atomic<bool> regrab_{false};
  std::mutex bindingsMutex_;
  std::map<HotkeyAction, ShortcutBinding> bindings_;  // guarded by bindingsMutex_
  std::mutex queryMutex_;
  Display* queryDisplay_ = nullptr;  // guarded by queryMutex_ after start

  // Owned by the listener thread.
  Display* display_ = nullptr;
  Window root_ = 0;
  int xiOpcode_ = 0;
  int xtestDevice_ = -1;
  X11KeyEventConverter converter_;
  std::vector<std::pair<X11KeyCode, unsigned int>> grabbed_;
  struct SeenKey {
    X11KeyCode keyCode = 0;
    bool pressed = false;
    Time time = 0;
  };
  std::array<SeenKey, 8> recent_{};
  std::size_t recentNext_ = 0;
};

}  // namespace

TapCreation makeX11HotkeyEventTap(TapCallback callback, std::shared_ptr<SyntheticKeyRegistry> syntheticKeys,
                                  HotkeyLogWriter log) {
  auto tap =
      std::make_shared<X11HotkeyEventTap>(std::move(callback), std::move(syntheticKeys), std::move(log));
  std::string failure = tap->start();
  if (!failure.empty()) return {nullptr, failure};
  return {tap, ""};
}

HotkeyEventTapFactory x11HotkeyEventTapFactory(std::shared_ptr<SyntheticKeyRegistry> syntheticKeys,
                                               HotkeyLogWriter log) {
  return [syntheticKeys = std::move(syntheticKeys), log = std::move(log)](TapCallback callback) {
    return makeX11HotkeyEventTap(std::move(callback), syntheticKeys, log);
  };
}

}  // namespace tavrin::shortcuts
