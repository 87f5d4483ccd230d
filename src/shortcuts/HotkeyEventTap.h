#pragma once
// The seam between the hotkey manager and the platform's key listener. A tap observes every key
// event of the login session on a thread of its own and hands each one to the manager's
// callback, which answers whether to swallow it. Implemented by the X11 listener
// (platform/x11) and by FakeHotkeyEventTap in tests. Every member may be called from any thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/DiagnosticLog.h"
#include "shortcuts/HotkeyAction.h"
#include "shortcuts/KeyEvent.h"
#include "shortcuts/ShortcutBinding.h"

namespace tavrin::shortcuts {

// Writes one record with the category "hotkey"; any thread, never blocks.
using HotkeyLogWriter =
    std::function<void(foundation::DiagnosticLog::Level level, std::string_view eventCode,
                       std::string_view message, const foundation::DiagnosticLog::Metadata&)>;

struct TapEvent {
  enum class Kind {
    key,
    // The callback took longer than the listener allows.
    disabledByTimeout,
    // Kept for the recovery path; the X11 listener never reports it.
    disabledByUserInput,
  };
  Kind kind = Kind::key;
  KeyEvent key;
};

class HotkeyEventTap {
 public:
  virtual ~HotkeyEventTap() = default;
  // Disabling stops key processing and gives up the tap's key grabs; enabling restores both.
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
  // While suspended the tap holds no key grabs, so every key reaches the focused window; key
  // events are still delivered. The grabs are given up or taken again before the call returns.
  virtual void setSuspended(bool suspended) = 0;
  // False once the tap's thread has ended or its connection is gone.
  virtual bool isValid() const = 0;
  // Ends the tap for good: its thread stops and it delivers nothing more.
  virtual void invalidate() = 0;
  // The keys a shortcut may swallow; the tap grabs what it can and observes the rest.
  virtual void setBindings(const std::map<HotkeyAction, ShortcutBinding>& bindings) = 0;
  // Asks the keyboard now, outside the event stream.
  virtual bool isKeyDown(KeyCode keyCode) = 0;
  virtual ModifierFlags heldModifierFlags() = 0;
};

// Called on the tap's thread for each event; answers whether the event is swallowed. A grabbed
// key press waits for this answer and reaches the focused window unless it is swallowed.
using TapCallback = std::function<bool(const TapEvent&)>;

struct TapCreation {
  std::shared_ptr<HotkeyEventTap> tap;  // none when the tap could not be made
  std::string failure;                  // why, for the log
};

// Makes a tap, waiting until its thread has tried; any thread.
using HotkeyEventTapFactory = std::function<TapCreation(TapCallback callback)>;

}  // namespace tavrin::shortcuts
