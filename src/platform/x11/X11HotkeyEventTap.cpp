#include "platform/x11/X11HotkeyEventTap.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/x11/X11InputSession.h"
#include "platform/x11/XcbXkb.h"

namespace tavrin::shortcuts {

namespace {

// Linux thread names hold at most 15 bytes.
constexpr char kThreadName[] = "tavrin-hotkeys";
constexpr int kUnknownDevice = -1;
// How long a caller waits for the listener's thread to change the grabs.
constexpr auto kGrabChangeLimit = std::chrono::seconds(2);

struct ModifierMask {
  ModifierFlags flag;
  std::uint16_t mask;
};
// Super stands for Command and Alt for Option.
constexpr std::array<ModifierMask, 4> kModifierMasks{{
    {modifierFlags::shift, XCB_MOD_MASK_SHIFT},
    {modifierFlags::control, XCB_MOD_MASK_CONTROL},
    {modifierFlags::option, XCB_MOD_MASK_1},
    {modifierFlags::command, XCB_MOD_MASK_4},
}};
// Caps Lock and Num Lock must not defeat a grab.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* value) {
  return Reply<T>(value, &std::free);
}

bool isGrabbableCombination(const ShortcutBinding& binding) {
  return binding.kind.isCombo() && !ShortcutBinding::modifierFlag(binding.kind.keyCode());
}

bool keyBitSet(const std::array<std::uint8_t, 32>& keys, X11KeyCode code) {
  return code < 256 && (keys[code / 8] & (1U << (code % 8))) != 0;
}

// Talks to the X server through XCB, whose errors are per request and whose lost connection is a
// state to test, never the end of the process. XCB connections may be used from any thread.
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
    if (connection_ != nullptr) xcb_disconnect(connection_);
    for (int fd : wakePipe_) {
      if (fd >= 0) close(fd);
    }
  }

  // The failure, or empty once the thread listens.
  std::string start() {
    if (pipe2(wakePipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0)
      return "Cannot create the listener's wake-up pipe.";
    std::string failure = connect();
    if (!failure.empty()) return failure;
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([self = shared_from_this(), started = std::move(started)]() mutable {
      pthread_setname_np(pthread_self(), kThreadName);
      self->running_.store(true);
      started.set_value();
      self->loop();
      {
        std::lock_guard lock(self->grabMutex_);
        self->running_.store(false);
      }
      self->grabsChanged_.notify_all();
    });
    ready.wait();
    return "";
  }

  void setEnabled(bool enabled) override {
    enabled_.store(enabled);
    requestRegrab();
  }
  bool isEnabled() const override { return enabled_.load(); }
  void setSuspended(bool suspended) override {
    suspended_.store(suspended);
    requestRegrab();
  }
  bool isValid() const override { return running_.load() && xcb_connection_has_error(connection_) == 0; }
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
    // On the listener's thread the raw events tell exactly which modifier keys are down at the
    // event being decided; a keyboard query would need a round trip while the keyboard waits.
    if (thread_.get_id() == std::this_thread::get_id() && ShortcutBinding::modifierFlag(keyCode))
      return converter_.heldModifierKeys().count(keyCode) != 0;
    auto x11 = x11KeyCodeFor(keyCode);
    return x11 && keyBitSet(queryKeymap(), *x11);
  }
  ModifierFlags heldModifierFlags() override {
    const auto keys = queryKeymap();
    ModifierFlags flags = 0;
    for (KeyCode key : {54, 55, 56, 58, 59, 60, 61, 62}) {
      auto x11 = x11KeyCodeFor(key);
      if (x11 && keyBitSet(keys, *x11)) flags |= *ShortcutBinding::modifierFlag(key);
    }
    return flags;
  }

 private:
  // All keys up when the server cannot be asked.
  std::array<std::uint8_t, 32> queryKeymap() {
    std::array<std::uint8_t, 32> keys{};
    if (xcb_connection_has_error(connection_) != 0) return keys;
    auto answer = reply(xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    if (answer) std::copy(std::begin(answer->keys), std::end(answer->keys), keys.begin());
    // Waiting for the reply may have moved key events from the socket into XCB's queue, where the
    // listener's poll() does not see them: wake it to drain the queue.
    if (thread_.get_id() != std::this_thread::get_id()) wake();
    return keys;
  }

  void wake() {
    if (wakePipe_[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] auto written = write(wakePipe_[1], &byte, 1);
    }
  }
  // The listener's thread owns the grabs: it is asked to apply the current bindings and state,
  // and other threads wait until it has, so a key pressed after the call meets the new grabs.
  void requestRegrab() {
    std::unique_lock lock(grabMutex_);
    const std::uint64_t ticket = ++grabRequests_;
    wake();
    if (thread_.get_id() == std::this_thread::get_id()) return;
    grabsChanged_.wait_for(lock, kGrabChangeLimit,
                           [&] { return grabsApplied_ >= ticket || !running_.load(); });
  }

  void applyRequestedGrabs() {
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(grabMutex_);
      if (grabsApplied_ == grabRequests_) return;
      ticket = grabRequests_;
    }
    applyGrabs();
    {
      std::lock_guard lock(grabMutex_);
      grabsApplied_ = ticket;
    }
    grabsChanged_.notify_all();
  }

  std::string connect() {
    if (std::string refusal = platform::waylandSessionRefusal(); !refusal.empty()) return refusal;
    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_) != 0) {
      return "Cannot connect to the X display to watch for global shortcuts.";
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
    root_ = roots.data->root;
    if (std::string refusal = platform::xinputRefusal(connection_); !refusal.empty()) return refusal;
    xiOpcode_ = xcb_get_extension_data(connection_, &xcb_input_id)->major_opcode;
    findXTestKeyboard();
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } rawKeys{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
              XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    auto selected = reply(xcb_request_check(
        connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &rawKeys.head)));
    if (selected) return "The X server refused raw key events.";
    enableDetectableAutoRepeat();
    resynchronise();
    applyGrabs();
    return xcb_connection_has_error(connection_) != 0 ? "The X connection was lost while starting." : "";
  }

  void findXTestKeyboard() {
    auto devices = reply(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!devices) return;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem > 0;
         xcb_input_xi_device_info_next(&it)) {
      const std::string_view name{xcb_input_xi_device_info_name(it.data), it.data->name_len};
      if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD &&
          name.find("XTEST") != std::string_view::npos) {
        xtestDevice_ = it.data->deviceid;
      }
    }
  }

  void enableDetectableAutoRepeat() {
    auto xkb =
        reply(xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr));
    if (!xkb || xkb->supported == 0) return;
    const auto flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    reply(xcb_xkb_per_client_flags_reply(
        connection_, xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
        nullptr));
  }

  void resynchronise() {
    const auto keys = queryKeymap();
    std::vector<X11KeyCode> down;
    for (X11KeyCode code = 8; code < 256; ++code) {
      if (keyBitSet(keys, code)) down.push_back(code);
    }
    converter_.resynchronise(down);
  }

  void loop() {
    std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}}};
    while (!stop_.load() && xcb_connection_has_error(connection_) == 0) {
      applyRequestedGrabs();
      while (!stop_.load()) {
        auto event = reply(xcb_poll_for_event(connection_));
        if (!event) break;
        handle(*event);
      }
      if (stop_.load() || xcb_connection_has_error(connection_) != 0) break;
      xcb_flush(connection_);
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if ((fds[1].revents & POLLIN) != 0) {
        char buffer[64];
        while (read(wakePipe_[0], buffer, sizeof buffer) > 0) {
        }
      }
    }
    if (xcb_connection_has_error(connection_) == 0) {
      ungrabAll();
      xcb_flush(connection_);
    }
  }

  void handle(const xcb_generic_event_t& event) {
    const auto type = event.response_type & 0x7F;
    // While one of our grabs is active the server sends us the keyboard's core events instead
    // of raw ones.
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
      const bool swallow = handleKey(key.detail, type == XCB_KEY_PRESS, kUnknownDevice, false, key.time);
      if (type == XCB_KEY_PRESS) allowKeyboard(swallow);
      return;
    }
    if (type != XCB_GE_GENERIC) return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (generic.extension != xiOpcode_) return;
    if (generic.event_type != XCB_INPUT_RAW_KEY_PRESS && generic.event_type != XCB_INPUT_RAW_KEY_RELEASE)
      return;
    const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
    handleKey(raw.detail, generic.event_type == XCB_INPUT_RAW_KEY_PRESS, raw.sourceid,
              (raw.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0, raw.time);
  }

  // A press that activates one of our grabs froze the keyboard until we answer: swallowed, the
  // keyboard goes on with our grab; otherwise the press is handed to the focused window as if
  // the grab did not exist. Outside a frozen grab the server ignores the request.
  void allowKeyboard(bool swallow) {
    xcb_allow_events(connection_, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
                     XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }

  // One key event reaches us once as a raw event, or as a core event of our grab, or as both
  // (the press that activates a grab): the server time tells them apart, and the second one
  // gets the answer given to the first. Only a sighting on the other channel is the same
  // event again: two presses of a key, or two releases, may share a millisecond (a key
  // released, tapped again and released at once).
  struct SeenKey {
    X11KeyCode keyCode = 0;
    bool pressed = false;
    xcb_timestamp_t time = 0;
    bool raw = false;
    bool swallowed = false;
    bool seenTwice = false;
  };
  SeenKey* findSeen(X11KeyCode keyCode, bool pressed, xcb_timestamp_t time, bool raw) {
    for (auto& seen : recent_) {
      if (seen.keyCode == keyCode && seen.pressed == pressed && seen.time == time && seen.raw != raw &&
          !seen.seenTwice)
        return &seen;
    }
    return nullptr;
  }

  // Answers whether the event is swallowed; an event nobody decided on passes.
  bool handleKey(X11KeyCode keyCode, bool pressed, int sourceDevice, bool repeat, xcb_timestamp_t time) {
    const bool raw = sourceDevice != kUnknownDevice;  // core events name no device
    if (SeenKey* seen = findSeen(keyCode, pressed, time, raw)) {
      seen->seenTwice = true;
      return seen->swallowed;
    }
    SeenKey& entry = recent_[recentNext_];
    recentNext_ = (recentNext_ + 1) % recent_.size();
    entry = {keyCode, pressed, time, raw, false, false};
    if (sourceDevice == xtestDevice_ && syntheticKeys_ && syntheticKeys_->consume(keyCode, pressed))
      return false;
    auto event = converter_.convert(keyCode, pressed);
    if (!event || (repeat && event->type == KeyEventType::flagsChanged)) return false;
    if (!enabled_.load()) return false;
    entry.swallowed = callback_(TapEvent{TapEvent::Kind::key, *event});
    return entry.swallowed;
  }

  void ungrabAll() {
    for (const auto& [keyCode, modifiers] : grabbed_) {
      xcb_ungrab_key(connection_, static_cast<xcb_keycode_t>(keyCode), root_, modifiers);
    }
    grabbed_.clear();
  }

  void applyGrabs() {
    ungrabAll();
    if (enabled_.load() && !suspended_.load()) {
      std::map<HotkeyAction, ShortcutBinding> bindings;
      {
        std::lock_guard lock(bindingsMutex_);
        bindings = bindings_;
      }
      for (const auto& [action, binding] : bindings) {
        if (isGrabbableCombination(binding)) grabCombination(binding);
      }
    }
    // A round trip: the server has handled the ungrabs too before the caller hears the grabs
    // changed, so a key pressed right after a suspend reaches the focused window.
    reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  // Grabs the combination with the Lock and NumLock variants and with each set of extra
  // modifiers, since a combination also starts with more modifiers held than it names. Modifier
  // masks cannot tell left from right, so the keyboard waits at each grabbed press until the
  // callback has decided (see allowKeyboard). A grab another client holds is refused: the
  // combination is then observed but not swallowed.
  void grabCombination(const ShortcutBinding& binding) {
    const KeyCode key = binding.kind.keyCode();
    const ModifierFlags required = binding.kind.modifiersRawValue() & modifierFlags::mask;
    auto x11 = x11KeyCodeFor(key);
    // Fn never reaches X11 except as the flag our conversion gives the function keys.
    if (!x11 || ((required & modifierFlags::function) != 0 && !carriesFunctionFlag(key))) return;
    std::uint16_t base = 0;
    std::vector<std::uint16_t> extras;
    for (const auto& modifier : kModifierMasks) {
      if ((required & modifier.flag) != 0) {
        base |= modifier.mask;
      } else {
        extras.push_back(modifier.mask);
      }
    }
    const std::size_t before = grabbed_.size();
    std::vector<xcb_void_cookie_t> cookies;
    for (unsigned int subset = 0; subset < (1U << extras.size()); ++subset) {
      std::uint16_t modifiers = base;
      for (std::size_t i = 0; i < extras.size(); ++i) {
        if ((subset & (1U << i)) != 0) modifiers |= extras[i];
      }
      for (std::uint16_t lock : kLockVariants) {
        const auto mask = static_cast<std::uint16_t>(modifiers | lock);
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, mask, static_cast<xcb_keycode_t>(*x11),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        grabbed_.emplace_back(*x11, mask);
      }
    }
    bool refused = false;
    for (auto cookie : cookies) refused = reply(xcb_request_check(connection_, cookie)) != nullptr || refused;
    if (!refused) return;
    for (std::size_t i = before; i < grabbed_.size(); ++i) {
      xcb_ungrab_key(connection_, static_cast<xcb_keycode_t>(grabbed_[i].first), root_, grabbed_[i].second);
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
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::uint8_t xiOpcode_ = 0;
  int xtestDevice_ = kUnknownDevice;
  std::thread thread_;
  std::array<int, 2> wakePipe_{-1, -1};
  std::atomic<bool> enabled_{true};
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> suspended_{false};
  std::mutex grabMutex_;
  std::condition_variable grabsChanged_;
  std::uint64_t grabRequests_ = 0;  // guarded by grabMutex_
  std::uint64_t grabsApplied_ = 0;  // guarded by grabMutex_
  std::mutex bindingsMutex_;
  std::map<HotkeyAction, ShortcutBinding> bindings_;  // guarded by bindingsMutex_

  // Owned by the listener thread once it runs.
  X11KeyEventConverter converter_;
  std::vector<std::pair<X11KeyCode, std::uint16_t>> grabbed_;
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
