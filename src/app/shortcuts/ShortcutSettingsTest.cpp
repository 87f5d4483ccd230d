#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::app {
namespace {

using shortcuts::HandsFreeShortcutMode;
using shortcuts::HotkeyAction;
using shortcuts::ShortcutBinding;
using testing::AppStateKit;
namespace keys = shortcuts::keyCodes;
using Table = std::map<HotkeyAction, ShortcutBinding>;

const ShortcutBinding kRightCommand = ShortcutBinding::modifierOnly(keys::rightCommand);
const ShortcutBinding kRightOption = ShortcutBinding::modifierOnly(keys::rightOption);
const ShortcutBinding kRightShift = ShortcutBinding::modifierOnly(keys::rightShift);
const ShortcutBinding kRightControl = ShortcutBinding::modifierOnly(keys::rightControl);
constexpr shortcuts::ModifierFlags kCommandFlag = 0x100000;

// The app state over a listening hotkey manager, so the installed table is the fake listener's.
struct ShortcutSettingsFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    state = kit.make();
    ASSERT_TRUE(
        state->shortcuts().hotkeyManager().startListening(state->shortcuts().validateShortcutBindings()));
    ASSERT_NE(kit.taps.last, nullptr);
  }
  const Table& installed() const { return kit.taps.last->bindings(); }
  std::vector<std::string> messages(std::string_view eventCode) {
    std::vector<std::string> found;
    for (const auto& entry : kit.records(eventCode)) found.push_back(entry.message);
    return found;
  }

  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(ShortcutSettingsFixture, ValidationDropsBlockedBindingsAndLogsThem) {
  struct Case {
    std::string_view name;
    ShortcutBinding dictate;
    ShortcutBinding command;
    bool askEnabled;
    HandsFreeShortcutMode mode;
    std::optional<ShortcutBinding> custom;
    Table expected;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"defaults",
       kRightCommand,
       kRightOption,
       true,
       HandsFreeShortcutMode::linked,
       std::nullopt,
       {{HotkeyAction::dictate, kRightCommand}, {HotkeyAction::command, kRightOption}},
       {}},
      {"ask off has no command entry",
       kRightCommand,
       kRightOption,
       false,
       HandsFreeShortcutMode::linked,
       std::nullopt,
       {{HotkeyAction::dictate, kRightCommand}},
       {}},
      {"ask equal to dictate drops ask",
       kRightCommand,
       kRightCommand,
       true,
       HandsFreeShortcutMode::linked,
       std::nullopt,
       {{HotkeyAction::dictate, kRightCommand}},
       {"Dropped command binding: This is already your push-to-talk hotkey."}},
      {"linked mode never installs hands-free",
       kRightCommand,
       kRightOption,
       true,
       HandsFreeShortcutMode::linked,
       kRightShift,
       {{HotkeyAction::dictate, kRightCommand}, {HotkeyAction::command, kRightOption}},
       {}},
      {"custom hands-free installed",
       kRightCommand,
       kRightOption,
       true,
       HandsFreeShortcutMode::custom,
       kRightShift,
       {{HotkeyAction::dictate, kRightCommand},
        {HotkeyAction::command, kRightOption},
        {HotkeyAction::handsFree, kRightShift}},
       {}},
      {"custom without a binding",
       kRightCommand,
       kRightOption,
       true,
       HandsFreeShortcutMode::custom,
       std::nullopt,
       {{HotkeyAction::dictate, kRightCommand}, {HotkeyAction::command, kRightOption}},
       {}},
      {"hands-free equal to dictate drops hands-free",
       kRightCommand,
       kRightOption,
       true,
       HandsFreeShortcutMode::custom,
       kRightCommand,
       {{HotkeyAction::dictate, kRightCommand}, {HotkeyAction::command, kRightOption}},
       {"Dropped hands-free binding: This is already your push-to-talk hotkey."}},
      {"ask equal to hands-free drops both",
       kRightCommand,
       kRightShift,
       true,
       HandsFreeShortcutMode::custom,
       kRightShift,
       {{HotkeyAction::dictate, kRightCommand}},
       {"Dropped command binding: This is already your hands-free hotkey.",
        "Dropped hands-free binding: This is already your Assistant hotkey."}},
      {"ask off drops only hands-free",
       kRightCommand,
       kRightShift,
       false,
       HandsFreeShortcutMode::custom,
       kRightShift,
       {{HotkeyAction::dictate, kRightCommand}},
       {"Dropped hands-free binding: This is already your Assistant hotkey."}},
      {"blocked dictate is dropped",
       ShortcutBinding::combo(keys::space, 0),
       kRightOption,
       true,
       HandsFreeShortcutMode::linked,
       std::nullopt,
       {{HotkeyAction::command, kRightOption}},
       {"Dropped dictate binding: Global shortcuts need at least one modifier key."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    caseKit.useLogOnVirtualClock();
    auto s = caseKit.make();
    s->shortcuts().shortcutBinding = c.dictate;
    s->shortcuts().commandShortcutBinding = c.command;
    s->ask().setCommandModeEnabled(c.askEnabled);
    s->shortcuts().handsFreeMode = c.mode;
    s->shortcuts().customHandsFreeBinding = c.custom;
    EXPECT_EQ(s->shortcuts().validateShortcutBindings(), c.expected);
    std::vector<std::string> dropped;
    for (const auto& entry : caseKit.records("hotkey.binding.dropped")) {
      EXPECT_EQ(entry.level, foundation::DiagnosticLog::Level::warning);
      EXPECT_EQ(entry.category, "hotkey");
      dropped.push_back(entry.message);
    }
    EXPECT_EQ(dropped, c.dropped);
    // The published values keep a blocked binding.
    EXPECT_EQ(s->shortcuts().shortcutBinding.get(), c.dictate);
    EXPECT_EQ(s->shortcuts().commandShortcutBinding.get(), c.command);
  }
}

TEST_F(ShortcutSettingsFixture, SwitchingAskAddsAndRemovesOnlyTheCommandEntry) {
  state->setAskEnabled(false);
  EXPECT_EQ(installed(), (Table{{HotkeyAction::dictate, kRightCommand}}));
  EXPECT_EQ(kit.defaults().boolean("commandModeEnabled", true), false);
  state->setAskEnabled(true);
  EXPECT_EQ(installed(),
            (Table{{HotkeyAction::dictate, kRightCommand}, {HotkeyAction::command, kRightOption}}));
  EXPECT_EQ(kit.defaults().boolean("commandModeEnabled", false), true);
  state->setAskEnabled(true);
  EXPECT_EQ(messages("command_mode.disabled"), std::vector<std::string>{"Ask disabled"});
  EXPECT_EQ(messages("command_mode.enabled"), std::vector<std::string>{"Ask enabled"});
}

TEST_F(ShortcutSettingsFixture, ConfirmedShortcutsArePublishedStoredAndInstalled) {
  const auto combo = ShortcutBinding::combo(keys::space, kCommandFlag | 0x80000);
  state->shortcuts().updateDictateShortcut(kRightControl);
  state->shortcuts().updateAskShortcut(combo);
  state->shortcuts().updateHandsFreeShortcut(kRightShift);

  EXPECT_EQ(state->shortcuts().shortcutBinding.get(), kRightControl);
  EXPECT_EQ(state->shortcuts().commandShortcutBinding.get(), combo);
  EXPECT_EQ(state->shortcuts().handsFreeMode.get(), HandsFreeShortcutMode::custom);
  EXPECT_EQ(state->shortcuts().customHandsFreeBindingIfCustom(), kRightShift);
  EXPECT_EQ(installed(), (Table{{HotkeyAction::dictate, kRightControl},
                                {HotkeyAction::command, combo},
                                {HotkeyAction::handsFree, kRightShift}}));

  auto& store = state->shortcuts().shortcutSettingsStore();
  EXPECT_EQ(store.loadDictateBinding(), kRightControl);
  EXPECT_EQ(store.loadCommandBinding(), combo);
  EXPECT_EQ(store.loadHandsFreeMode(), HandsFreeShortcutMode::custom);
  EXPECT_EQ(store.loadCustomHandsFreeBinding(), kRightShift);

  const auto dictate = kit.records("shortcut.updated");
  ASSERT_EQ(dictate.size(), 1U);
  EXPECT_EQ(dictate[0].metadata.at("display"), ShortcutBinding::displayText(kRightControl));
  const auto ask = kit.records("command_shortcut.updated");
  ASSERT_EQ(ask.size(), 1U);
  EXPECT_EQ(ask[0].message, "Ask shortcut updated");
  EXPECT_EQ(ask[0].metadata.at("display"), ShortcutBinding::displayText(combo));
  const auto handsFree = kit.records("hands_free.shortcut_updated");
  ASSERT_EQ(handsFree.size(), 1U);
  EXPECT_EQ(handsFree[0].metadata,
            (foundation::DiagnosticLog::Metadata{{"mode", "custom"},
                                                 {"display", ShortcutBinding::displayText(kRightShift)}}));
}

TEST_F(ShortcutSettingsFixture, ResetRestoresEveryDefaultButLeavesAskAlone) {
  state->shortcuts().updateDictateShortcut(kRightControl);
  state->shortcuts().updateHandsFreeShortcut(kRightShift);
  state->shortcuts().promotionBinding = kRightShift;
  state->setAskEnabled(false);
  state->shortcuts().resetAllShortcuts();

  EXPECT_EQ(state->shortcuts().shortcutBinding.get(), kRightCommand);
  EXPECT_EQ(state->shortcuts().commandShortcutBinding.get(), kRightOption);
  EXPECT_EQ(state->shortcuts().promotionBinding.get(), kRightOption);
  EXPECT_EQ(state->shortcuts().handsFreeMode.get(), HandsFreeShortcutMode::linked);
  EXPECT_EQ(state->shortcuts().customHandsFreeBinding.get(), std::nullopt);
  EXPECT_EQ(state->shortcuts().customHandsFreeBindingIfCustom(), std::nullopt);
  EXPECT_EQ(state->shortcuts().handsFreeDisplayText(), "Right Super+Right Alt");
  EXPECT_FALSE(state->ask().commandModeEnabled().get());
  EXPECT_EQ(installed(), (Table{{HotkeyAction::dictate, kRightCommand}}));
  EXPECT_EQ(kit.defaults().string("handsFreeShortcutMode"), "linked");
  EXPECT_FALSE(kit.defaults().object("customHandsFreeShortcutBinding").has_value());
  EXPECT_EQ(state->shortcuts().shortcutSettingsStore().loadPromotionBinding(), kRightOption);

  const auto reset = kit.records("hotkeys.reset");
  ASSERT_EQ(reset.size(), 1U);
  EXPECT_EQ(reset[0].metadata, (foundation::DiagnosticLog::Metadata{{"pushToTalk", "Right Super"},
                                                                    {"command", "Right Alt"},
                                                                    {"handsFree", "Right Super+Right Alt"}}));
}

TEST_F(ShortcutSettingsFixture, HandsFreeDisplayText) {
  struct Case {
    std::string_view name;
    HandsFreeShortcutMode mode;
    ShortcutBinding dictate;
    std::optional<ShortcutBinding> custom;
    std::string expected;
  };
  const Case cases[] = {
      {"linked defaults", HandsFreeShortcutMode::linked, kRightCommand, kRightShift, "Right Super+Right Alt"},
      {"linked with a combo dictate", HandsFreeShortcutMode::linked,
       ShortcutBinding::combo(keys::space, kCommandFlag), std::nullopt, "Unavailable"},
      {"custom without a binding", HandsFreeShortcutMode::custom, kRightCommand, std::nullopt, "Not set"},
      {"custom", HandsFreeShortcutMode::custom, kRightCommand, kRightShift,
       ShortcutBinding::displayText(kRightShift)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->shortcuts().handsFreeMode = c.mode;
    state->shortcuts().shortcutBinding = c.dictate;
    state->shortcuts().customHandsFreeBinding = c.custom;
    EXPECT_EQ(state->shortcuts().handsFreeDisplayText(), c.expected);
  }
}

TEST_F(ShortcutSettingsFixture, InstallingForgetsAHeldShortcut) {
  for (const bool changeWhileHeld : {false, true}) {
    SCOPED_TRACE(changeWhileHeld);
    AppStateKit caseKit;
    auto s = caseKit.make();
    auto& manager = s->shortcuts().hotkeyManager();
    int downs = 0;
    int ups = 0;
    shortcuts::HotkeyManager::Handlers handlers;
    handlers.onHotkeyDown = [&](HotkeyAction, bool) { ++downs; };
    handlers.onHotkeyUp = [&](HotkeyAction) { ++ups; };
    manager.setHandlers(std::move(handlers));
    manager.setPrimaryActionHotkeysActive(true);
    ASSERT_TRUE(manager.startListening(s->shortcuts().validateShortcutBindings()));
    shortcuts::TestKeyboard keyboard;
    caseKit.taps.last->send(keyboard.press(keys::rightCommand));
    caseKit.main.runUntilIdle();
    ASSERT_EQ(downs, 1);
    if (changeWhileHeld) s->shortcuts().updateAskShortcut(kRightShift);
    caseKit.taps.last->send(keyboard.release(keys::rightCommand));
    caseKit.main.runUntilIdle();
    EXPECT_EQ(ups, changeWhileHeld ? 0 : 1);
  }
}

TEST_F(ShortcutSettingsFixture, NestedPausesNeedOneResumeEach) {
  state->shortcuts().suspendHotkeysForCapture();
  state->shortcuts().suspendHotkeysForCapture();
  state->shortcuts().resumeHotkeysAfterCapture();
  EXPECT_TRUE(kit.taps.last->isSuspended());
  // A confirmed shortcut is installed while its pause still holds.
  state->shortcuts().updateDictateShortcut(kRightControl);
  EXPECT_EQ(installed().at(HotkeyAction::dictate), kRightControl);
  EXPECT_TRUE(kit.taps.last->isSuspended());
  state->shortcuts().resumeHotkeysAfterCapture();
  EXPECT_FALSE(kit.taps.last->isSuspended());
  state->shortcuts().resumeHotkeysAfterCapture();
  state->shortcuts().suspendHotkeysForCapture();
  EXPECT_TRUE(kit.taps.last->isSuspended());
}

}  // namespace
}  // namespace tavrin::app
