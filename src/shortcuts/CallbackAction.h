#pragma once
// The notices key processing and tap health hand to the owner of the hotkey manager. They are
// collected while a lock is held and delivered after it is released. Plain values; any thread.

#include <string>
#include <variant>

#include "foundation/DiagnosticLog.h"
#include "shortcuts/HotkeyAction.h"
#include "shortcuts/TapProtectiveDisableInfo.h"

namespace tavrin::shortcuts {

namespace notice {
struct HotkeyDown {
  HotkeyAction action;
  bool promotionHeld;
  bool operator==(const HotkeyDown&) const = default;
};
struct HotkeyUp {
  HotkeyAction action;
  bool operator==(const HotkeyUp&) const = default;
};
// The held trigger ended without counting: another key came while a key that must be pressed
// alone was held (AltGr typing a character). Sent in place of its HotkeyUp.
struct HotkeyCancelled {
  HotkeyAction action;
  bool operator==(const HotkeyCancelled&) const = default;
};
// A key that counts only once released alone (the layout's AltGr as the Ask key) went down and
// up with no other key: the whole press at once, sent in place of its HotkeyDown and HotkeyUp.
struct HotkeyTapped {
  HotkeyAction action;
  bool operator==(const HotkeyTapped&) const = default;
};
struct PromotionKeyDown {
  HotkeyAction action;
  bool operator==(const PromotionKeyDown&) const = default;
};
struct ReviewSelectionMove {
  int step;
  bool operator==(const ReviewSelectionMove&) const = default;
};
struct TapTimeoutRecovery {
  HotkeyAction action;
  bool operator==(const TapTimeoutRecovery&) const = default;
};
struct TapProtectiveDisable {
  TapProtectiveDisableInfo info;
  bool operator==(const TapProtectiveDisable&) const = default;
};
// Written to the diagnostic log with the category "hotkey"; no handler receives it.
struct DiagnosticLogEntry {
  foundation::DiagnosticLog::Level level;
  std::string eventCode;
  std::string message;
  foundation::DiagnosticLog::Metadata metadata;
  bool operator==(const DiagnosticLogEntry&) const = default;
};
struct PromoteToCommand {
  bool operator==(const PromoteToCommand&) const = default;
};
struct EscapePressed {
  bool operator==(const EscapePressed&) const = default;
};
struct ReviewConfirmPressed {
  bool operator==(const ReviewConfirmPressed&) const = default;
};
struct StallWatchdogRecovery {
  bool operator==(const StallWatchdogRecovery&) const = default;
};
struct TapProtectiveAutoResumeReady {
  bool operator==(const TapProtectiveAutoResumeReady&) const = default;
};
}  // namespace notice

using CallbackAction =
    std::variant<notice::HotkeyDown, notice::HotkeyUp, notice::HotkeyCancelled, notice::HotkeyTapped,
                 notice::PromotionKeyDown, notice::ReviewSelectionMove, notice::TapTimeoutRecovery,
                 notice::TapProtectiveDisable, notice::DiagnosticLogEntry, notice::PromoteToCommand,
                 notice::EscapePressed, notice::ReviewConfirmPressed, notice::StallWatchdogRecovery,
                 notice::TapProtectiveAutoResumeReady>;

}  // namespace tavrin::shortcuts
