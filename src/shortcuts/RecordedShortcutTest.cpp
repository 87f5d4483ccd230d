// A shortcut recorded in the settings from X key events matches at run time: the capture session
// and the listener see the same conversion of X keycodes.

#include <gtest/gtest.h>

#include "platform/keys/X11KeyCodes.h"
#include "shortcuts/HotkeyTestHarness.h"
#include "shortcuts/ShortcutCaptureSession.h"

namespace tavrin::shortcuts {
namespace {

struct XKey {
  X11KeyCode code;
  bool pressed;
};

TEST(RecordedShortcutTest, WhatTheSettingsRecordTheListenerRecognises) {
  struct Case {
    const char* name;
    std::vector<XKey> keys;  // pressed and released in the settings, then again at run time
    std::string expectedText;
  };
  const Case cases[] = {
      {"right super alone", {{134, true}, {134, false}}, "Right Super"},
      {"control and F5", {{37, true}, {71, true}, {71, false}, {37, false}}, "Ctrl+Fn+F5"},
      {"left super, left shift and K",
       {{133, true}, {50, true}, {45, true}, {45, false}, {50, false}, {133, false}},
       "Left Super+Left Shift+K"},
      {"right super then right alt",
       {{134, true}, {108, true}, {108, false}, {134, false}},
       "Right Super+Right Alt"},
  };
  for (const auto& c : cases) {
    runtime::VirtualExecutor settingsLoop;
    auto session = ShortcutCaptureSession::makeDictateSession(settingsLoop, std::nullopt, std::nullopt,
                                                              ShortcutRecorderBehavior::standard());
    session->isRecording = true;
    X11KeyEventConverter settingsKeys;
    for (const auto& key : c.keys) {
      if (auto event = settingsKeys.convert(key.code, key.pressed)) {
        ShortcutCaptureSession::handleMonitoredEvent(session, *event);
      }
    }
    auto recorded = session->draftBinding.get();
    ASSERT_TRUE(recorded.has_value()) << c.name;
    EXPECT_EQ(ShortcutBinding::displayText(*recorded), c.expectedText) << c.name;

    HotkeyTestHarness rig;
    ASSERT_TRUE(rig.manager->startListening({{HotkeyAction::dictate, *recorded}}));
    rig.takeNotices();
    X11KeyEventConverter listenerKeys;
    for (const auto& key : c.keys) {
      if (auto event = listenerKeys.convert(key.code, key.pressed)) rig.tap().send(*event);
    }
    EXPECT_EQ(rig.takeNotices(), "down(dictate,false) up(dictate)") << c.name;
  }
}

}  // namespace
}  // namespace tavrin::shortcuts
