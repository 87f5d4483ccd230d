#pragma once
// Records a new shortcut for one slot in the settings: while a capture runs it turns the
// application's own key events into a draft binding, a live preview of the held keys and a
// conflict verdict; its owner confirms or cancels. Main executor only.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "runtime/Executor.h"
#include "runtime/Published.h"
#include "shortcuts/KeyEvent.h"
#include "shortcuts/ShortcutConflictEvaluation.h"

namespace tavrin::shortcuts {

struct ShortcutRecorderBehavior {
  struct Standard {
    bool operator==(const Standard&) const = default;
  };
  struct HandsFree {
    ShortcutBinding primaryBinding;
    bool operator==(const HandsFree&) const = default;
  };
  std::variant<Standard, HandsFree> value;

  static ShortcutRecorderBehavior standard() { return {Standard{}}; }
  static ShortcutRecorderBehavior handsFree(ShortcutBinding primary) {
    return {HandsFree{std::move(primary)}};
  }
};

// The owner's key filter, removed when the capture ends.
struct ShortcutCaptureMonitor {
  std::function<void()> remove;
};

class ShortcutCaptureSession : public std::enable_shared_from_this<ShortcutCaptureSession> {
 public:
  using ConflictEvaluator = std::function<ShortcutConflictEvaluation(const ShortcutBinding&)>;

  ShortcutCaptureSession(runtime::Executor& main, std::optional<ShortcutBinding> initial,
                         std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior,
                         ConflictEvaluator evaluator);

  static std::shared_ptr<ShortcutCaptureSession> makeDictateSession(
      runtime::Executor& main, std::optional<ShortcutBinding> initial,
      std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior);
  static std::shared_ptr<ShortcutCaptureSession> makeCommandSession(
      runtime::Executor& main, std::optional<ShortcutBinding> initial,
      std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior,
      std::function<ShortcutValidationContext()> context);
  static std::shared_ptr<ShortcutCaptureSession> makeHandsFreeSession(
      runtime::Executor& main, std::optional<ShortcutBinding> initial,
      std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior,
      std::function<ShortcutBinding()> pushToTalkBinding);

  runtime::Published<std::optional<ShortcutBinding>> draftBinding;
  runtime::Published<bool> isRecording;
  runtime::Published<ShortcutConflictEvaluation> conflictEvaluation;
  runtime::Published<std::optional<std::string>> livePreviewText;
  std::optional<ShortcutCaptureMonitor> localMonitor;
  std::optional<KeyCode> heldModifierKeyCode;
  bool modifierHoldSatisfied = false;
  std::set<KeyCode> activeModifierKeyCodes;
  ShortcutRecorderBehavior behavior;
  std::optional<ShortcutBinding> defaultBinding;
  ConflictEvaluator conflictEvaluator;
  std::function<void()> onCaptureCompleted;

  void updateDraftBinding(std::optional<ShortcutBinding> binding);
  bool reevaluateDraftConflict();
  bool hasConfirmableDraft() const;
  void resetHeldModifiers();
  void cancelCapture();
  // The owner's key filter calls this for key-down and modifier events; the event is consumed.
  static void handleMonitoredEvent(const std::weak_ptr<ShortcutCaptureSession>& session,
                                   const KeyEvent& event);
  void handleKeyDown(const KeyEvent& event);
  void handleFlagsChanged(const KeyEvent& event);

 private:
  void handleHandsFreeFlagsChanged(KeyCode keyCode, ModifierFlags relevant, const ShortcutBinding& primary);
  bool trackModifierKey(KeyCode keyCode, ModifierFlags relevant);
  void updateLivePreview(ModifierFlags flags, std::optional<KeyCode> keyCode);
  std::vector<KeyCode> heldKeysExcept(std::optional<KeyCode> keyCode) const;
};

}  // namespace tavrin::shortcuts
