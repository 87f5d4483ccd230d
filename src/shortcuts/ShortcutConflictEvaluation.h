#pragma once
// Whether a candidate shortcut may be used for one of the three global shortcut slots:
// shortcuts that cannot work globally or that the desktop owns are blocked, commonly used
// combinations warned about, and a shortcut bound to another slot blocked. Pure; any thread.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/HandsFreeShortcutMode.h"
#include "shortcuts/ShortcutBinding.h"

namespace tavrin::shortcuts {

enum class ShortcutSlot { dictate, command, customHandsFree };

// The bindings in force for every slot (a settings row's draft may stand in for its slot).
struct ShortcutValidationContext {
  ShortcutBinding dictate;
  ShortcutBinding command;
  HandsFreeShortcutMode handsFreeMode = HandsFreeShortcutMode::linked;
  std::optional<ShortcutBinding> customHandsFree;
  ShortcutBinding promotion;
};

struct ShortcutConflictEvaluation {
  enum class Severity { none, warning, blocked };

  Severity severity = Severity::none;
  std::optional<std::string> message;

  bool operator==(const ShortcutConflictEvaluation&) const = default;

  static ShortcutConflictEvaluation none() { return {}; }
  static ShortcutConflictEvaluation warning(std::string message) {
    return {Severity::warning, std::move(message)};
  }
  static ShortcutConflictEvaluation blocked(std::string message) {
    return {Severity::blocked, std::move(message)};
  }

  static ShortcutConflictEvaluation evaluateBaseRules(const ShortcutBinding& binding);
  static ShortcutConflictEvaluation evaluate(const ShortcutBinding& binding, ShortcutSlot slot,
                                             const ShortcutValidationContext& context);
  static ShortcutConflictEvaluation evaluateCustomHandsFree(const ShortcutBinding& binding,
                                                            const ShortcutBinding& pushToTalk);

  static bool isReservedBySystem(KeyCode keyCode, ModifierFlags modifiers);
  static std::optional<std::string> commonConflictWarning(KeyCode keyCode, ModifierFlags modifiers);
  static std::vector<std::pair<ShortcutSlot, ShortcutBinding>> otherSlotBindings(
      ShortcutSlot slot, const ShortcutValidationContext& context);
  static std::optional<std::set<KeyCode>> sideKeyCodes(const std::optional<std::vector<KeyCode>>& keyCodes,
                                                       ModifierFlags flag);
  static bool sidesCompatible(ModifierFlags modifiers, const std::optional<std::vector<KeyCode>>& first,
                              const std::optional<std::vector<KeyCode>>& second);
  // The same shortcut for the duplicate check: equal keys and relevant flags, compatible sides.
  static bool isSameShortcut(const ShortcutBinding& first, const ShortcutBinding& second);
};

}  // namespace tavrin::shortcuts
