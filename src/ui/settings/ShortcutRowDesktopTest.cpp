// A shortcut row's blocking message as the screen shows it, on the private desktop of
// scripts/with-desktop (no tray, no compositor): why the shortcut cannot be used must stand out
// from its card for a reader, in the light and the dark appearance.
#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/keys/X11KeyCodes.h"
#include "testsupport/PrivateDesktop.h"
#include "ui/design/AppIconButton.h"
#include "ui/settings/ShortcutRow.h"
#include "ui/settings/ShortcutSettingsSection.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/ScreenContrast.h"

namespace tavrin::ui::settings {
namespace {

TEST(ShortcutRowDesktopTest, TheBlockingMessageIsReadableInEitherAppearance) {
  REQUIRE_PRIVATE_DESKTOP();
  ui::testing::qtTestApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ui::testing::inEachAppearance([](const std::string& name) {
    app::testing::AppStateKit kit("shortcut-row-desktop");
    auto state = kit.make();
    ASSERT_TRUE(
        state->shortcuts().hotkeyManager().startListening(state->shortcuts().validateShortcutBindings()));
    ShortcutSettingsSection section(*state);
    section.resize(600, 400);
    ASSERT_TRUE(ui::testing::showOnScreen(section));
    // The Ask key set to the dictate key: the row says why it cannot be used.
    const auto& ask = section.row(ShortcutRowSlot::ask);
    ask.editButton().click();
    const auto x11 = shortcuts::x11KeyCodeFor(shortcuts::keyCodes::rightCommand);
    ASSERT_TRUE(x11);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, *x11, 0, 0);
    QApplication::sendEvent(&section, &press);
    kit.main.runUntilIdle();
    ask.confirmButton().click();
    kit.main.runUntilIdle();
    ASSERT_TRUE(ask.content().blockedMessage);
    const QWidget* message = nullptr;
    for (const auto* widget : ask.findChildren<QWidget*>())
      if (widget->accessibleName() == QString::fromStdString(*ask.content().blockedMessage)) message = widget;
    ASSERT_NE(message, nullptr) << "the row shows no blocking message";
    EXPECT_GE(ui::testing::contrastOnScreen(*message, "shortcut-row-blocking-message-" + name), 4.5);
    ask.cancelButton().click();
    kit.main.runUntilIdle();
  });
}

}  // namespace
}  // namespace tavrin::ui::settings
