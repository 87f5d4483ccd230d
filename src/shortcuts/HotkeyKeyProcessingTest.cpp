#include <gtest/gtest.h>

#include <functional>

#include "shortcuts/FakeKeyboardLayoutNames.h"
#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::shortcuts {
namespace {

namespace mf = modifierFlags;
using B = ShortcutBinding;
using A = HotkeyAction;
using namespace std::chrono_literals;

// One step of a key sequence: what the user does, whether the listener is told to swallow the
// event, and the notices the owner receives meanwhile.
struct Step {
  enum Op { press, release, lose, down, up, wait } op;
  KeyCode key = 0;  // for `wait`: milliseconds
  bool swallow = false;
  std::string notices;
};

struct Case {
  const char* name;
  std::map<HotkeyAction, ShortcutBinding> bindings;
  std::vector<Step> steps;
  bool toggleActive = false;
  bool reviewActive = false;
  bool primaryActive = false;
};

void run(const Case& c) {
  HotkeyTestHarness rig;
  ASSERT_TRUE(rig.manager->startListening(c.bindings));
  rig.takeNotices();
  rig.manager->setToggleRecordingActive(c.toggleActive);
  rig.manager->setReviewHotkeysActive(c.reviewActive);
  rig.manager->setPrimaryActionHotkeysActive(c.primaryActive);
  TestKeyboard keys;
  int index = 0;
  for (const auto& step : c.steps) {
    SCOPED_TRACE(std::string{c.name} + ", step " + std::to_string(index++));
    bool swallow = false;
    switch (step.op) {
      case Step::press:
        swallow = rig.tap().send(keys.press(step.key));
        break;
      case Step::release:
        swallow = rig.tap().send(keys.release(step.key));
        break;
      case Step::lose:
        keys.lose(step.key);
        break;
      case Step::down:
        swallow = rig.tap().send(keys.down(step.key));
        break;
      case Step::up:
        swallow = rig.tap().send(keys.up(step.key));
        break;
      case Step::wait:
        rig.advance(std::chrono::milliseconds{step.key});
        break;
    }
    EXPECT_EQ(swallow, step.swallow);
    EXPECT_EQ(rig.takeNotices(), step.notices);
  }
}

const std::map<HotkeyAction, ShortcutBinding> kRightCommand{{A::dictate, B::modifierOnly(54)}};
const std::map<HotkeyAction, ShortcutBinding> kFn{{A::dictate, B::modifierOnly(63)}};

TEST(HotkeyKeyProcessingTest, SingleModifiers) {
  const Case cases[] = {
      {"right command",
       kRightCommand,
       {{Step::press, 54, true, "down(dictate,false)"}, {Step::release, 54, true, "up(dictate)"}}},
      {"left command held first",
       kRightCommand,
       {{Step::press, 55, false, ""},
        {Step::press, 54, true, "down(dictate,false)"},
        {Step::release, 55, false, ""},
        {Step::release, 54, true, "up(dictate)"}}},
      {"released while the other side is held",
       kRightCommand,
       {{Step::press, 55, false, ""},
        {Step::press, 54, true, "down(dictate,false)"},
        {Step::release, 54, true, "up(dictate)"},
        {Step::release, 55, false, ""}}},
      {"other keys while held",
       kRightCommand,
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::down, 40, false, ""},
        {Step::up, 40, false, ""},
        {Step::release, 54, true, "up(dictate)"}}},
      {"lost release",
       kRightCommand,
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::lose, 54, false, ""},
        {Step::press, 54, true, "log:hotkey.stuck_trigger.reset up(dictate) down(dictate,false)"},
        {Step::release, 54, true, "up(dictate)"}}},
      {"caps lock never triggers",
       {{A::dictate, B::modifierOnly(57)}},
       {{Step::press, 57, false, ""}, {Step::release, 57, false, ""}}},
      {"command binding when dictation is idle",
       {{A::dictate, B::modifierOnly(54)}, {A::command, B::modifierOnly(62)}},
       {{Step::press, 62, false, ""}, {Step::release, 62, true, "down(command,false) up(command)"}}},
  };
  for (const auto& c : cases) run(c);
}

// The Ask key (Right Alt, AltGr on many layouts) counts only when it is pressed and released
// with no other key between: held alone it goes down after a moment, released alone sooner
// it goes down and up at its release; another key before that starts nothing, another key
// after it cancels the press. The dictate key is not held back.
TEST(HotkeyKeyProcessingTest, TheAskKeyCountsOnlyAlone) {
  const std::map<HotkeyAction, ShortcutBinding> ask{{A::dictate, B::modifierOnly(54)},
                                                    {A::command, B::modifierOnly(61)}};
  const Case cases[] = {
      {"tapped alone",
       ask,
       {{Step::press, 61, false, ""}, {Step::release, 61, true, "down(command,false) up(command)"}}},
      {"held alone",
       ask,
       {{Step::press, 61, false, ""},
        {Step::wait, 240, false, ""},
        {Step::wait, 20, false, "down(command,false)"},
        {Step::release, 61, true, "up(command)"}}},
      {"AltGr typing a character",
       ask,
       {{Step::press, 61, false, ""},
        {Step::wait, 100, false, ""},
        {Step::down, 12, false, ""},
        {Step::up, 12, false, ""},
        {Step::release, 61, false, ""},
        {Step::wait, 300, false, ""}}},
      {"AltGr with Shift",
       ask,
       {{Step::press, 61, false, ""},
        {Step::press, 56, false, ""},
        {Step::wait, 300, false, ""},
        {Step::release, 56, false, ""},
        {Step::release, 61, false, ""}}},
      {"a character after a long hold",
       ask,
       {{Step::press, 61, false, ""},
        {Step::wait, 300, false, "down(command,false)"},
        {Step::down, 12, false, "cancel(command)"},
        {Step::up, 12, false, ""},
        {Step::release, 61, false, ""}}},
      {"a key held before the press",
       ask,
       {{Step::down, 12, false, ""},
        {Step::press, 61, false, ""},
        {Step::up, 12, false, ""},
        {Step::release, 61, true, "down(command,false) up(command)"}}},
      {"the dictate key",
       ask,
       {{Step::press, 54, true, "down(dictate,false)"}, {Step::release, 54, true, "up(dictate)"}}},
  };
  for (const auto& c : cases) run(c);
}

// Where the layout makes the Ask key its AltGr, a user holds it while looking for the
// character's key, however long that takes: the press counts only when the key is released
// alone, never while it is held, and then as a tap, whole at once, each time; a character
// typed while a hands-free Ask listens is no tap.
TEST(HotkeyKeyProcessingTest, AnAskKeyThatIsTheLayoutsAltGrCountsOnlyAtItsRelease) {
  const ScopedKeyboardLayoutNames german(
      std::make_shared<FakeKeyboardLayoutNames>(std::map<KeyCode, std::string>{}, true));
  const std::map<HotkeyAction, ShortcutBinding> ask{{A::dictate, B::modifierOnly(54)},
                                                    {A::command, B::modifierOnly(61)}};
  const Case cases[] = {
      {"a character after a long hold",
       ask,
       {{Step::press, 61, false, ""},
        {Step::wait, 400, false, ""},
        {Step::down, 12, false, ""},
        {Step::up, 12, false, ""},
        {Step::release, 61, false, ""},
        {Step::wait, 300, false, ""}}},
      {"held alone",
       ask,
       {{Step::press, 61, false, ""},
        {Step::wait, 400, false, ""},
        {Step::release, 61, true, "tap(command)"}}},
      {"tapped alone, twice",
       ask,
       {{Step::press, 61, false, ""},
        {Step::release, 61, true, "tap(command)"},
        {Step::wait, 2000, false, ""},
        {Step::press, 61, false, ""},
        {Step::release, 61, true, "tap(command)"}}},
      {"a character while a hands-free Ask listens",
       ask,
       {{Step::press, 61, false, ""},
        {Step::down, 12, false, ""},
        {Step::up, 12, false, ""},
        {Step::release, 61, false, ""},
        {Step::wait, 300, false, ""}},
       true},
  };
  for (const auto& c : cases) run(c);
}

TEST(HotkeyKeyProcessingTest, FnDebounce) {
  const Case cases[] = {
      {"tapped",
       kFn,
       {{Step::press, 63, false, ""},
        {Step::wait, 50, false, ""},
        {Step::release, 63, false, ""},
        {Step::wait, 100, false, ""}}},
      {"held",
       kFn,
       {{Step::press, 63, false, ""},
        {Step::wait, 70, false, ""},
        {Step::wait, 10, false, "down(dictate,false)"},
        {Step::release, 63, true, "up(dictate)"}}},
      {"toggle recording running", kFn, {{Step::press, 63, true, "down(dictate,false)"}}, true},
      {"promotion held",
       kFn,
       {{Step::press, 61, false, ""},
        {Step::press, 63, false, ""},
        {Step::wait, 80, false, "down(dictate,true)"},
        {Step::release, 63, true, ""}}},
      {"pressed again before the first firing",
       kFn,
       {{Step::press, 63, false, ""},
        {Step::wait, 40, false, ""},
        {Step::release, 63, false, ""},
        {Step::press, 63, false, ""},
        {Step::wait, 50, false, ""},
        {Step::wait, 30, false, "down(dictate,false)"}}},
  };
  for (const auto& c : cases) run(c);
}

TEST(HotkeyKeyProcessingTest, PromotionAndEscalation) {
  const Case cases[] = {
      {"promotion key held at the press",
       kRightCommand,
       {{Step::press, 61, false, ""},
        {Step::press, 54, true, "down(dictate,true)"},
        {Step::release, 54, true, ""}}},
      {"promotion key while held",
       kRightCommand,
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::press, 61, false, "promo(dictate)"},
        {Step::release, 61, false, ""},
        {Step::release, 54, true, ""}}},
      {"promotion key with a hands-free binding",
       {{A::dictate, B::modifierOnly(54)}, {A::handsFree, B::combo(49, mf::command)}},
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::press, 61, false, ""},
        {Step::release, 61, false, ""},
        {Step::release, 54, true, "up(dictate)"}}},
      {"hands-free escalation",
       {{A::dictate, B::modifierOnly(54)}, {A::handsFree, B::combo(49, mf::command)}},
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::down, 49, true, "down(handsFree,false)"},
        {Step::up, 49, false, ""},
        {Step::release, 54, true, ""}}},
      {"hands-free chord escalation passes",
       {{A::dictate, B::modifierOnly(54)},
        {A::handsFree, *B::modifierChord(ShortcutKind::modifierOnly(54), ShortcutKind::modifierOnly(61))}},
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::press, 61, false, "down(handsFree,false)"},
        {Step::release, 61, false, ""},
        {Step::release, 54, true, ""}}},
      {"command promotion",
       {{A::dictate, B::modifierOnly(54)}, {A::command, B::combo(40, mf::command)}},
       {{Step::press, 54, true, "down(dictate,false)"},
        {Step::down, 40, true, "promote"},
        {Step::release, 54, true, "up(dictate)"}}},
  };
  for (const auto& c : cases) run(c);
}

TEST(HotkeyKeyProcessingTest, CombinationsAndChords) {
  const std::map<HotkeyAction, ShortcutBinding> controlSpace{{A::dictate, B::combo(49, mf::control)}};
  const Case cases[] = {
      {"control-space",
       controlSpace,
       {{Step::press, 59, false, ""},
        {Step::down, 49, true, "down(dictate,false)"},
        {Step::down, 49, true, ""},
        {Step::up, 49, true, "up(dictate)"},
        {Step::release, 59, false, ""}}},
      {"control let go first",
       controlSpace,
       {{Step::press, 59, false, ""},
        {Step::down, 49, true, "down(dictate,false)"},
        {Step::release, 59, false, "up(dictate)"},
        {Step::up, 49, false, ""}}},
      {"extra modifiers held",
       controlSpace,
       {{Step::press, 59, false, ""},
        {Step::press, 56, false, ""},
        {Step::down, 49, true, "down(dictate,false)"},
        {Step::up, 49, true, "up(dictate)"}}},
      {"space alone", controlSpace, {{Step::down, 49, false, ""}, {Step::up, 49, false, ""}}},
      {"sided combination wants its side",
       {{A::dictate, B::combo(40, mf::command, std::vector<KeyCode>{54})}},
       {{Step::press, 55, false, ""},
        {Step::down, 40, false, ""},
        {Step::release, 55, false, ""},
        {Step::press, 54, false, ""},
        {Step::down, 40, true, "down(dictate,false)"}}},
      {"chord",
       {{A::dictate, *B::modifierChord(ShortcutKind::modifierOnly(54), ShortcutKind::modifierOnly(61))}},
       {{Step::press, 54, false, ""},
        {Step::press, 61, false, "down(dictate,false)"},
        {Step::release, 54, false, "up(dictate)"},
        {Step::release, 61, false, ""}}},
  };
  for (const auto& c : cases) run(c);
}

TEST(HotkeyKeyProcessingTest, ReviewKeys) {
  const Case cases[] = {
      {"escape always reported, never swallowed",
       kRightCommand,
       {{Step::down, 53, false, "escape"}, {Step::down, 36, false, ""}, {Step::down, 126, false, ""}}},
      {"review active",
       kRightCommand,
       {{Step::down, 126, true, "move(-1)"},
        {Step::down, 125, true, "move(1)"},
        {Step::down, 36, true, "confirm"},
        {Step::down, 76, true, "confirm"}},
       false,
       true},
      {"primary action active",
       kRightCommand,
       {{Step::down, 36, true, "confirm"}, {Step::down, 126, false, ""}},
       false,
       false,
       true},
  };
  for (const auto& c : cases) run(c);
}

TEST(HotkeyKeyProcessingTest, SuspendedProcessingLetsEverythingPass) {
  HotkeyTestHarness rig;
  rig.manager->startListening(kRightCommand);
  rig.takeNotices();
  TestKeyboard keys;
  EXPECT_FALSE(rig.tap().isSuspended());
  rig.manager->suspend();
  rig.manager->suspend();
  EXPECT_TRUE(rig.tap().isSuspended());
  EXPECT_FALSE(rig.tap().send(keys.press(54)));
  EXPECT_FALSE(rig.tap().send(keys.down(53)));
  EXPECT_FALSE(rig.tap().send(keys.release(54)));
  rig.manager->resume();
  EXPECT_TRUE(rig.tap().isSuspended());
  EXPECT_FALSE(rig.tap().send(keys.press(54)));
  EXPECT_FALSE(rig.tap().send(keys.release(54)));
  rig.manager->resume();
  EXPECT_FALSE(rig.tap().isSuspended());
  rig.manager->resume();
  EXPECT_EQ(rig.takeNotices(), "");
  EXPECT_TRUE(rig.tap().send(keys.press(54)));
  EXPECT_EQ(rig.takeNotices(), "down(dictate,false)");
}

TEST(HotkeyKeyProcessingTest, AListenerMadeWhileSuspendedStartsWithoutGrabs) {
  HotkeyTestHarness rig;
  rig.manager->suspend();
  rig.manager->startListening(kRightCommand);
  EXPECT_TRUE(rig.tap().isSuspended());
  rig.manager->resume();
  EXPECT_FALSE(rig.tap().isSuspended());
}

TEST(HotkeyKeyProcessingTest, SuspendCancelsAPendingFnStart) {
  HotkeyTestHarness rig;
  rig.manager->startListening(kFn);
  rig.takeNotices();
  TestKeyboard keys;
  rig.tap().send(keys.press(63));
  rig.manager->suspend();
  rig.advance(100ms);
  EXPECT_EQ(rig.takeNotices(), "");
}

}  // namespace
}  // namespace tavrin::shortcuts
