#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/keys/X11KeyCodes.h"
#include "shortcuts/FakeKeyboardLayoutNames.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppIconButton.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/ShortcutRow.h"
#include "ui/settings/ShortcutSettingsSection.h"
#include "ui/shell/DashboardContent.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::settings {
namespace {

using app::testing::AppStateKit;
using shortcuts::HotkeyAction;
using shortcuts::ShortcutBinding;
using shortcuts::ShortcutCaptureSession;
using shortcuts::ShortcutConflictEvaluation;
namespace keyCodes = shortcuts::keyCodes;

const ShortcutBinding kShortcutsRightCommand = ShortcutBinding::modifierOnly(keyCodes::rightCommand);
const ShortcutBinding kShortcutsRightOption = ShortcutBinding::modifierOnly(keyCodes::rightOption);
const ShortcutBinding kShortcutsRightControl = ShortcutBinding::modifierOnly(keyCodes::rightControl);

// The app state over a listening hotkey manager, so pauses and installed keys are the fake
// listener's, and the section as the settings page shows it.
struct ShortcutSettingsFixture : ::testing::Test {
  void SetUp() override {
    testing::qtTestApplication();
    state = kit.make();
    ASSERT_TRUE(
        state->shortcuts().hotkeyManager().startListening(state->shortcuts().validateShortcutBindings()));
    ASSERT_NE(kit.taps.last, nullptr);
  }

  bool paused() const { return kit.taps.last->isSuspended(); }
  const std::map<HotkeyAction, ShortcutBinding>& installed() const { return kit.taps.last->bindings(); }
  void settle() { kit.main.runUntilIdle(); }

  // A key going down or up on the keyboard, as Qt delivers it to the focused widget.
  static void sendKey(QWidget& target, shortcuts::KeyCode keyCode, bool pressed) {
    const auto x11 = shortcuts::x11KeyCodeFor(keyCode);
    ASSERT_TRUE(x11);
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, *x11, 0,
                    0);
    QApplication::sendEvent(&target, &event);
  }

  AppStateKit kit;
  std::shared_ptr<app::AppState> state;
};

TEST_F(ShortcutSettingsFixture, RowContentForEachState) {
  auto session = std::make_shared<ShortcutCaptureSession>(
      kit.main, std::nullopt, std::nullopt, shortcuts::ShortcutRecorderBehavior::standard(),
      [](const ShortcutBinding&) { return ShortcutConflictEvaluation::none(); });
  struct Case {
    std::string_view name;
    bool recording;
    std::optional<ShortcutBinding> draft;
    std::optional<std::string> preview;
    ShortcutConflictEvaluation verdict;
    std::optional<ShortcutBinding> current;
    ShortcutRowContent expected;
  };
  const auto blocked = ShortcutConflictEvaluation::blocked("Use a second distinct key for this shortcut.");
  const Case cases[] = {
      {"no binding", false, std::nullopt, std::nullopt, {}, std::nullopt, {"None", false, false, false, {}}},
      {"binding in force",
       false,
       kShortcutsRightControl,
       std::nullopt,
       {},
       kShortcutsRightCommand,
       {"Right Super", false, false, true, {}}},
      {"waiting",
       true,
       std::nullopt,
       std::nullopt,
       {},
       kShortcutsRightCommand,
       {"Press keys to add\u2026", true, false, false, {}}},
      {"held keys before a draft",
       true,
       std::nullopt,
       "Super",
       {},
       std::nullopt,
       {"Super", true, false, false, {}}},
      {"draft",
       true,
       kShortcutsRightCommand,
       "Super",
       {},
       std::nullopt,
       {"Right Super", true, true, true, {}}},
      {"blocked",
       true,
       kShortcutsRightCommand,
       std::nullopt,
       blocked,
       std::nullopt,
       {"Right Super", true, true, true, "Use a second distinct key for this shortcut."}},
      {"warning not shown",
       false,
       kShortcutsRightCommand,
       std::nullopt,
       ShortcutConflictEvaluation::warning("Often used"),
       kShortcutsRightCommand,
       {"Right Super", false, false, true, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->isRecording = c.recording;
    session->draftBinding = c.draft;
    session->livePreviewText = c.preview;
    session->conflictEvaluation = c.verdict;
    EXPECT_EQ(ShortcutRowContent::of(*session, c.current), c.expected);
  }
}

TEST_F(ShortcutSettingsFixture, TheSettingsPageHasTheShortcutSection) {
  SettingsPane pane;
  shell::installSettingsSections(pane, *state);
  EXPECT_NE(dynamic_cast<ShortcutSettingsSection*>(pane.section(SettingsSection::shortcuts)), nullptr);
}

TEST_F(ShortcutSettingsFixture, ShowsTheThreeShortcutsAndRecordsANewDictateKey) {
  ShortcutSettingsSection section(*state);
  section.show();
  settle();
  const auto& dictate = section.row(ShortcutRowSlot::pushToTalk);
  EXPECT_EQ(dictate.content().captureText, "Right Super");
  EXPECT_EQ(section.row(ShortcutRowSlot::ask).content().captureText, "Right Alt");
  EXPECT_EQ(section.row(ShortcutRowSlot::handsFree).content().captureText,
            ShortcutBinding::displayText(*state->shortcuts().effectiveHandsFreeBinding()));
  for (const auto slot : kShortcutRowSlots) EXPECT_FALSE(section.row(slot).content().blockedMessage);

  dictate.editButton().click();
  settle();
  EXPECT_TRUE(paused());
  EXPECT_EQ(dictate.content().captureText, "Press keys to add\u2026");
  EXPECT_FALSE(dictate.confirmButton().isEnabled());
  EXPECT_FALSE(dictate.editButton().isVisibleTo(&section));

  // Right Control goes down and up through the Qt key filter: the draft stays.
  sendKey(section, keyCodes::rightControl, true);
  sendKey(section, keyCodes::rightControl, false);
  settle();
  EXPECT_EQ(dictate.content().captureText, "Right Ctrl");
  EXPECT_TRUE(dictate.confirmButton().isEnabled());
  EXPECT_EQ(installed().at(HotkeyAction::dictate), kShortcutsRightCommand);

  dictate.confirmButton().click();
  settle();
  EXPECT_EQ(installed().at(HotkeyAction::dictate), kShortcutsRightControl);
  EXPECT_EQ(state->shortcuts().shortcutBinding.get(), kShortcutsRightControl);
  EXPECT_FALSE(paused());
  EXPECT_FALSE(section.model().session(ShortcutRowSlot::pushToTalk).localMonitor);
  EXPECT_EQ(dictate.content().captureText, "Right Ctrl");
  EXPECT_FALSE(dictate.content().isRecording);

  // The filter is gone: keys no longer reach the session.
  sendKey(section, keyCodes::rightShift, true);
  settle();
  EXPECT_EQ(section.model().session(ShortcutRowSlot::pushToTalk).draftBinding.get(), kShortcutsRightControl);
}

// Where the layout makes Right Alt its AltGr, the Ask key counts only once released alone: the
// row says a tap starts Ask and the next sends it. Elsewhere, and for a key combination, it
// says hold.
TEST_F(ShortcutSettingsFixture, TheAskRowSaysATapWhereTheLayoutMakesTheAskKeyItsAltGr) {
  const QString hold = QStringLiteral("Hold to ask about the screen or the selected text.");
  const QString tap = QStringLiteral("Tap to ask about the screen or the selected text; tap again to send.");
  const auto combination = ShortcutBinding::combo(keyCodes::space, shortcuts::modifierFlags::control);
  struct Case {
    std::string_view name;
    bool altGr;
    ShortcutBinding ask;
    QString expected;
  };
  const Case cases[] = {
      {"Right Alt on a US layout", false, kShortcutsRightOption, hold},
      {"AltGr on a German layout", true, kShortcutsRightOption, tap},
      {"a key combination on a German layout", true, combination, hold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const shortcuts::ScopedKeyboardLayoutNames layout(std::make_shared<shortcuts::FakeKeyboardLayoutNames>(
        std::map<shortcuts::KeyCode, std::string>{}, c.altGr));
    state->shortcuts().commandShortcutBinding = c.ask;
    settle();
    ShortcutSettingsSection section(*state);
    section.show();
    settle();
    EXPECT_EQ(section.row(ShortcutRowSlot::ask).subtitle(), c.expected);
    // The line follows the binding: Right Alt there, then the combination.
    state->shortcuts().commandShortcutBinding = kShortcutsRightOption;
    settle();
    EXPECT_EQ(section.row(ShortcutRowSlot::ask).subtitle(), c.altGr ? tap : hold);
    state->shortcuts().commandShortcutBinding = combination;
    settle();
    EXPECT_EQ(section.row(ShortcutRowSlot::ask).subtitle(), hold);
  }
}

// A layout switched while the section shows is followed at once, as the app announces it: the
// Ask row says a tap where the new layout makes its key the AltGr, and names the key so; back on
// a layout without one, it says hold and Right Alt again.
TEST_F(ShortcutSettingsFixture, TheRowsFollowALayoutSwitchWhileShown) {
  state->shortcuts().commandShortcutBinding = kShortcutsRightOption;
  settle();
  ShortcutSettingsSection section(*state);
  section.show();
  settle();
  const auto& ask = section.row(ShortcutRowSlot::ask);
  EXPECT_EQ(ask.subtitle(), QStringLiteral("Hold to ask about the screen or the selected text."));
  EXPECT_EQ(ask.content().captureText, "Right Alt");
  {
    const shortcuts::ScopedKeyboardLayoutNames german(std::make_shared<shortcuts::FakeKeyboardLayoutNames>(
        std::map<shortcuts::KeyCode, std::string>{}, true));
    shortcuts::announceKeyboardLayoutChange();
    EXPECT_EQ(ask.subtitle(),
              QStringLiteral("Tap to ask about the screen or the selected text; tap again to send."));
    EXPECT_EQ(ask.content().captureText, "AltGr");
  }
  shortcuts::announceKeyboardLayoutChange();
  EXPECT_EQ(ask.subtitle(), QStringLiteral("Hold to ask about the screen or the selected text."));
  EXPECT_EQ(ask.content().captureText, "Right Alt");
}

TEST_F(ShortcutSettingsFixture, NestedCapturesKeepThePauseUntilTheLastEnds) {
  int filtersRemoved = 0;
  const auto countingFilter = [&filtersRemoved](std::weak_ptr<ShortcutCaptureSession>) {
    return std::optional(shortcuts::ShortcutCaptureMonitor{[&filtersRemoved] { ++filtersRemoved; }});
  };
  ShortcutSettingsModel first(*state, countingFilter);
  ShortcutSettingsModel second(*state, countingFilter);
  first.beginShortcutCapture(ShortcutRowSlot::ask);
  second.beginShortcutCapture(ShortcutRowSlot::pushToTalk);
  first.cancelShortcutCapture(ShortcutRowSlot::ask);
  EXPECT_EQ(filtersRemoved, 1);
  EXPECT_TRUE(paused());

  // A third capture holds a pause while the second confirms: its key is installed at once.
  ShortcutSettingsModel third(*state, countingFilter);
  third.beginShortcutCapture(ShortcutRowSlot::handsFree);
  auto& dictate = second.session(ShortcutRowSlot::pushToTalk);
  dictate.updateDraftBinding(kShortcutsRightControl);
  second.confirmShortcutCapture(ShortcutRowSlot::pushToTalk);
  EXPECT_EQ(installed().at(HotkeyAction::dictate), kShortcutsRightControl);
  EXPECT_FALSE(dictate.isRecording.get());
  EXPECT_EQ(filtersRemoved, 2);
  EXPECT_TRUE(paused());
  third.cancelShortcutCapture(ShortcutRowSlot::handsFree);
  EXPECT_FALSE(paused());
}

TEST_F(ShortcutSettingsFixture, BeginningAnotherRowEndsTheFirstCapture) {
  ShortcutSettingsSection section(*state);
  section.show();
  auto& model = section.model();
  model.beginShortcutCapture(ShortcutRowSlot::pushToTalk);
  model.beginShortcutCapture(ShortcutRowSlot::handsFree);
  EXPECT_FALSE(model.session(ShortcutRowSlot::pushToTalk).isRecording.get());
  EXPECT_FALSE(model.session(ShortcutRowSlot::pushToTalk).localMonitor);
  EXPECT_TRUE(model.session(ShortcutRowSlot::handsFree).localMonitor);
  model.cancelShortcutCapture(ShortcutRowSlot::handsFree);
  EXPECT_FALSE(paused());
}

TEST_F(ShortcutSettingsFixture, ABlockedDraftKeepsTheCaptureAndThePause) {
  ShortcutSettingsSection section(*state);
  section.show();
  const auto& ask = section.row(ShortcutRowSlot::ask);
  ask.editButton().click();
  // The dictate key again.
  sendKey(section, keyCodes::rightCommand, true);
  settle();
  ask.confirmButton().click();
  settle();
  EXPECT_TRUE(ask.content().isRecording);
  EXPECT_TRUE(paused());
  ASSERT_TRUE(ask.content().blockedMessage);
  EXPECT_TRUE(ask.isMessageShown());
  EXPECT_EQ(installed().at(HotkeyAction::command), kShortcutsRightOption);

  // The next key clears the verdict until the next confirm attempt.
  sendKey(section, keyCodes::rightCommand, false);
  sendKey(section, keyCodes::rightControl, true);
  settle();
  EXPECT_FALSE(ask.content().blockedMessage);

  ask.cancelButton().click();
  settle();
  EXPECT_FALSE(paused());
  EXPECT_FALSE(ask.content().isRecording);
  EXPECT_EQ(section.model().session(ShortcutRowSlot::ask).draftBinding.get(), kShortcutsRightOption);
  EXPECT_EQ(ask.content().captureText, "Right Alt");
  EXPECT_FALSE(ask.content().blockedMessage);
}

TEST_F(ShortcutSettingsFixture, GoingAwayEndsTheCaptureAndItsPause) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed);
    auto section = std::make_unique<ShortcutSettingsSection>(*state);
    section->show();
    section->row(ShortcutRowSlot::handsFree).editButton().click();
    ASSERT_TRUE(paused());
    auto session = section->model().sessionPointer(ShortcutRowSlot::handsFree);
    if (destroyed) {
      section.reset();
    } else {
      section->hide();
    }
    EXPECT_FALSE(paused());
    EXPECT_FALSE(session->isRecording.get());
    EXPECT_FALSE(session->localMonitor);
    settle();
  }
}

TEST_F(ShortcutSettingsFixture, ResetRestoresEveryShortcutAndEndsACapture) {
  ShortcutSettingsSection section(*state);
  section.show();
  state->shortcuts().updateDictateShortcut(kShortcutsRightControl);
  settle();
  EXPECT_EQ(section.row(ShortcutRowSlot::pushToTalk).content().captureText, "Right Ctrl");
  section.row(ShortcutRowSlot::ask).editButton().click();
  section.resetButton().click();
  settle();
  EXPECT_FALSE(paused());
  EXPECT_EQ(state->shortcuts().shortcutBinding.get(), kShortcutsRightCommand);
  EXPECT_EQ(installed().at(HotkeyAction::dictate), kShortcutsRightCommand);
  EXPECT_EQ(section.row(ShortcutRowSlot::pushToTalk).content().captureText, "Right Super");
  EXPECT_EQ(section.model().session(ShortcutRowSlot::pushToTalk).draftBinding.get(), kShortcutsRightCommand);
  EXPECT_FALSE(section.row(ShortcutRowSlot::ask).content().isRecording);
}

TEST_F(ShortcutSettingsFixture, RefreshJudgesEachDraftAgainstTheOtherRows) {
  ShortcutSettingsModel model(*state, {});
  // A stored Ask shortcut equal to the dictate one is blocked as soon as the rows refresh.
  model.session(ShortcutRowSlot::ask).draftBinding = kShortcutsRightCommand;
  model.refreshShortcutSessions();
  EXPECT_EQ(model.session(ShortcutRowSlot::ask).conflictEvaluation.get().severity,
            ShortcutConflictEvaluation::Severity::blocked);
  EXPECT_EQ(model.session(ShortcutRowSlot::pushToTalk).conflictEvaluation.get().severity,
            ShortcutConflictEvaluation::Severity::blocked);
  // While recording, a row publishes no verdict.
  model.beginShortcutCapture(ShortcutRowSlot::ask);
  model.session(ShortcutRowSlot::ask).draftBinding = kShortcutsRightCommand;
  model.refreshShortcutSessions();
  EXPECT_EQ(model.session(ShortcutRowSlot::ask).conflictEvaluation.get(), ShortcutConflictEvaluation::none());
  model.cancelAllShortcutCaptures();
  EXPECT_FALSE(paused());
}

TEST_F(ShortcutSettingsFixture, RowStatesRender) {
  QApplication::setPalette(design::applicationPalette(design::Appearance::light));
  auto session = std::make_shared<ShortcutCaptureSession>(
      kit.main, std::nullopt, std::nullopt, shortcuts::ShortcutRecorderBehavior::standard(),
      [](const ShortcutBinding&) { return ShortcutConflictEvaluation::none(); });
  ShortcutRow row(QStringLiteral("Dictate"), QStringLiteral("Hold to dictate; release to insert the text."),
                  session, std::nullopt, {});
  row.resize(520, row.sizeHint().height());
  struct Step {
    QString name;
    std::function<void()> apply;
  };
  const Step steps[] = {
      {QStringLiteral("shortcut-row-none"), [] {}},
      {QStringLiteral("shortcut-row-waiting"), [&] { session->isRecording = true; }},
      {QStringLiteral("shortcut-row-draft"), [&] { session->draftBinding = kShortcutsRightCommand; }},
      {QStringLiteral("shortcut-row-blocked"),
       [&] {
         session->conflictEvaluation =
             ShortcutConflictEvaluation::blocked("Use a second distinct key for this shortcut.");
       }},
  };
  for (const auto& step : steps) {
    step.apply();
    settle();
    row.resize(520, row.sizeHint().height());
    const QImage image = row.grab().toImage();
    EXPECT_FALSE(testing::looksBlank(image)) << step.name.toStdString();
    EXPECT_TRUE(testing::saveRender(image, step.name)) << step.name.toStdString();
  }
  EXPECT_TRUE(row.isMessageShown());
}

}  // namespace
}  // namespace tavrin::ui::settings
