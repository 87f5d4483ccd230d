#include "shortcuts/ShortcutConflictEvaluation.h"

#include <gtest/gtest.h>

#include "shortcuts/FakeKeyboardLayoutNames.h"

namespace tavrin::shortcuts {
void PrintTo(const ShortcutConflictEvaluation& evaluation, std::ostream* out) {
  *out << static_cast<int>(evaluation.severity) << " " << evaluation.message.value_or("(none)");
}

namespace {

namespace mf = modifierFlags;
using Eval = ShortcutConflictEvaluation;
using B = ShortcutBinding;

const std::string kFunctionRow =
    "Function-key shortcuts often conflict with desktop or keyboard hardware defaults.";

TEST(ShortcutConflictEvaluationTest, BaseRules) {
  struct Case {
    ShortcutBinding binding;
    Eval expected;
  };
  const Case cases[] = {
      {B::modifierOnly(57), Eval::none()},
      {B::modifierOnly(54), Eval::none()},
      {B::combo(40, mf::capsLock), Eval::blocked("Global shortcuts need at least one modifier key.")},
      {B::combo(55, mf::command), Eval::blocked("Use a second distinct key for this shortcut.")},
      {B::combo(63, mf::function | mf::command),
       Eval::blocked("Use a second distinct key for this shortcut.")},
      {B::combo(55, mf::option), Eval::none()},
      {B::combo(40, mf::shift), Eval::blocked("Add Super, Alt or Ctrl to avoid intercepting normal typing.")},
      {B::combo(40, mf::shift | mf::option), Eval::none()},
      {B::combo(48, mf::command),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(48, mf::option),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(48, mf::command | mf::shift), Eval::none()},
      // Ctrl+Alt+Delete and Ctrl+Alt+F1 as the listener records them, with the implied Fn.
      {B::combo(117, mf::control | mf::option | mf::function),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(122, mf::control | mf::option | mf::function),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(123, mf::control | mf::function),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(64, mf::control | mf::option | mf::function), Eval::none()},
      {B::combo(123, mf::control),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(123, mf::control | mf::shift), Eval::warning(kFunctionRow)},
      {B::combo(127, mf::option),
       Eval::blocked("This shortcut is reserved by the desktop and is not allowed.")},
      {B::combo(49, mf::command), Eval::warning("Super+Space switches the input source in GNOME.")},
      {B::combo(49, mf::control), Eval::warning("Ctrl+Space is commonly used for input source switching.")},
      {B::combo(49, mf::command | mf::control), Eval::none()},
      {B::combo(49, mf::control | mf::option), Eval::none()},
      {B::combo(53, mf::control | mf::option), Eval::warning("Ctrl+Alt+Esc is KDE's Kill Window shortcut.")},
      {B::combo(53, mf::command | mf::option), Eval::none()},
      // Quit is Ctrl+Q here; Super+Q is no app's.
      {B::combo(12, mf::control), Eval::warning("Ctrl+Q is commonly mapped to Quit in apps.")},
      {B::combo(12, mf::command), Eval::none()},
      {B::combo(37, mf::command), Eval::warning("Super+L locks the screen in GNOME and KDE.")},
      {B::combo(17, mf::control | mf::option),
       Eval::warning("Ctrl+Alt+T opens a terminal in GNOME and KDE.")},
      {B::combo(47, mf::control), Eval::warning("Ctrl+. opens the IBus emoji picker.")},
      {B::combo(32, mf::control | mf::shift),
       Eval::warning("Ctrl+Shift+U starts Unicode character input in GTK apps and IBus.")},
      {B::combo(118, mf::option | mf::function), Eval::warning("Alt+F4 closes the window in GNOME and KDE.")},
      {B::combo(96, mf::function), Eval::warning(kFunctionRow)},
      {B::combo(64, mf::function), Eval::none()},
      {B::combo(115, mf::function), Eval::none()},
      {B::combo(12, mf::command | mf::shift), Eval::none()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval::evaluateBaseRules(c.binding), c.expected) << B::displayText(c.binding);
  }
}

ShortcutValidationContext context(HandsFreeShortcutMode mode) {
  return {B::modifierOnly(54), B::combo(40, mf::command, std::vector<KeyCode>{54}), mode,
          B::combo(40, mf::command, std::vector<KeyCode>{54}), B::modifierOnly(61)};
}

// The desktop's shortcuts follow the labels of the user's layout: on a French layout the key
// in the US A place is Q, so Ctrl with it is Quit, and Ctrl with the key in the US Q place is
// not.
TEST(ShortcutConflictEvaluationTest, CommonCombinationsFollowTheLayoutsLabels) {
  const ScopedKeyboardLayoutNames french(std::make_shared<FakeKeyboardLayoutNames>(
      std::map<KeyCode, std::string>{{0, "Q"}, {12, "A"}, {13, "Z"}, {6, "W"}}, false));
  EXPECT_EQ(Eval::evaluateBaseRules(B::combo(0, mf::control)),
            Eval::warning("Ctrl+Q is commonly mapped to Quit in apps."));
  EXPECT_EQ(Eval::evaluateBaseRules(B::combo(12, mf::control)), Eval::none());
  EXPECT_EQ(Eval::evaluateBaseRules(B::combo(6, mf::control)),
            Eval::warning("Ctrl+W is commonly mapped to Close Window or Close Tab."));
}

TEST(ShortcutConflictEvaluationTest, Duplicates) {
  struct Case {
    ShortcutBinding binding;
    ShortcutSlot slot;
    HandsFreeShortcutMode mode;
    Eval expected;
  };
  const auto custom = HandsFreeShortcutMode::custom;
  const auto linked = HandsFreeShortcutMode::linked;
  const auto assistant = Eval::blocked("This is already your Assistant hotkey.");
  const Case cases[] = {
      // The Ask binding comes before the custom hands-free binding.
      {B::combo(40, mf::command), ShortcutSlot::dictate, custom, assistant},
      {B::combo(40, mf::command, std::vector<KeyCode>{55}), ShortcutSlot::dictate, custom, Eval::none()},
      {B::combo(40, mf::command, std::vector<KeyCode>{54, 55}), ShortcutSlot::dictate, custom, assistant},
      {B::combo(40, mf::command), ShortcutSlot::command, custom,
       Eval::blocked("This is already your hands-free hotkey.")},
      {B::combo(40, mf::command), ShortcutSlot::command, linked, Eval::none()},
      {B::modifierOnly(54), ShortcutSlot::command, linked,
       Eval::blocked("This is already your push-to-talk hotkey.")},
      {B::modifierOnly(61), ShortcutSlot::dictate, linked, Eval::none()},
      {B::combo(54, 0), ShortcutSlot::command, linked,
       Eval::blocked("Global shortcuts need at least one modifier key.")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval::evaluate(c.binding, c.slot, context(c.mode)), c.expected) << B::displayText(c.binding);
  }
}

TEST(ShortcutConflictEvaluationTest, DuplicateReplacesWarning) {
  auto ctx = context(HandsFreeShortcutMode::linked);
  ctx.command = B::combo(49, mf::command);
  EXPECT_EQ(Eval::evaluate(B::combo(49, mf::command), ShortcutSlot::dictate, ctx),
            Eval::blocked("This is already your Assistant hotkey."));
}

TEST(ShortcutConflictEvaluationTest, CustomHandsFreeLooksOnlyAtPushToTalk) {
  EXPECT_EQ(Eval::evaluateCustomHandsFree(B::modifierOnly(54), B::modifierOnly(54)),
            Eval::blocked("This is already your push-to-talk hotkey."));
  EXPECT_EQ(Eval::evaluateCustomHandsFree(B::combo(49, mf::command), B::modifierOnly(54)),
            Eval::warning("Super+Space switches the input source in GNOME."));
  EXPECT_EQ(Eval::evaluateCustomHandsFree(B::modifierOnly(54), B::combo(54, mf::option)), Eval::none());
}

}  // namespace
}  // namespace tavrin::shortcuts
