#include "shortcuts/ShortcutCaptureSession.h"

#include <gtest/gtest.h>

#include "runtime/VirtualExecutor.h"

namespace tavrin::shortcuts {
namespace {

namespace mf = modifierFlags;
using B = ShortcutBinding;
using Eval = ShortcutConflictEvaluation;

KeyEvent down(KeyCode key, ModifierFlags flags) { return {KeyEventType::keyDown, key, flags}; }
KeyEvent flagsChanged(KeyCode key, ModifierFlags flags) { return {KeyEventType::flagsChanged, key, flags}; }

class ShortcutCaptureSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<ShortcutCaptureSession> begin(
      ShortcutRecorderBehavior behavior = ShortcutRecorderBehavior::standard()) {
    auto session =
        ShortcutCaptureSession::makeDictateSession(main, B::modifierOnly(54), B::modifierOnly(54), behavior);
    session->cancelCapture();
    session->isRecording = true;
    session->resetHeldModifiers();
    session->updateDraftBinding(std::nullopt);
    session->localMonitor = ShortcutCaptureMonitor{[this] { ++monitorsRemoved; }};
    return session;
  }

  void feed(const std::shared_ptr<ShortcutCaptureSession>& session, const std::vector<KeyEvent>& events) {
    for (const auto& event : events) ShortcutCaptureSession::handleMonitoredEvent(session, event);
  }

  runtime::VirtualExecutor main;
  int monitorsRemoved = 0;
};

TEST_F(ShortcutCaptureSessionTest, KeySequencesGiveDrafts) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    std::optional<ShortcutBinding> draft;
    std::optional<std::string> preview;
  };
  const Case cases[] = {
      {"plain key", {down(40, 0)}, std::nullopt, std::nullopt},
      {"shift K",
       {flagsChanged(56, mf::shift), down(40, mf::shift)},
       B::combo(40, mf::shift, std::vector<KeyCode>{56}),
       "Left Shift+K"},
      {"right command alone", {flagsChanged(54, mf::command)}, B::modifierOnly(54), "Right Super"},
      {"right command released",
       {flagsChanged(54, mf::command), flagsChanged(54, 0)},
       B::modifierOnly(54),
       std::nullopt},
      {"chord",
       {flagsChanged(54, mf::command), flagsChanged(61, mf::command | mf::option)},
       B::combo(61, mf::command, std::vector<KeyCode>{54}),
       "Right Super+Right Alt"},
      {"left then right command",
       {flagsChanged(55, mf::command), flagsChanged(54, mf::command)},
       B::modifierOnly(54),
       "Left Super+Right Super"},
      {"left command, left shift, K",
       {flagsChanged(55, mf::command), flagsChanged(56, mf::command | mf::shift),
        down(40, mf::command | mf::shift)},
       B::combo(40, mf::command | mf::shift, std::vector<KeyCode>{55, 56}),
       "Left Super+Left Shift+K"},
      {"F5", {down(96, mf::function)}, B::combo(96, mf::function), "Fn+F5"},
      {"caps lock", {flagsChanged(57, mf::capsLock)}, std::nullopt, std::nullopt},
      {"modifier key-down ignored", {down(54, mf::command)}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto session = begin();
    feed(session, c.events);
    EXPECT_EQ(session->draftBinding.get(), c.draft) << c.name;
    EXPECT_EQ(session->livePreviewText.get(), c.preview) << c.name;
    EXPECT_EQ(session->conflictEvaluation.get(), Eval::none()) << c.name;
  }
}

TEST_F(ShortcutCaptureSessionTest, ReleasingEitherSideCountsAsThatKeysRelease) {
  auto session = begin();
  feed(session,
       {flagsChanged(55, mf::command), flagsChanged(54, mf::command), flagsChanged(55, mf::command)});
  EXPECT_EQ(session->activeModifierKeyCodes, std::set<KeyCode>{54});
  EXPECT_EQ(session->heldModifierKeyCode, 54);
  feed(session, {flagsChanged(54, 0)});
  EXPECT_TRUE(session->activeModifierKeyCodes.empty());
  EXPECT_EQ(session->heldModifierKeyCode, std::nullopt);
  EXPECT_EQ(session->draftBinding.get(), B::modifierOnly(54));
}

TEST_F(ShortcutCaptureSessionTest, ConfirmingABlockedDraftKeepsTheCaptureOpen) {
  auto session = begin();
  feed(session, {flagsChanged(56, mf::shift), down(40, mf::shift)});
  EXPECT_FALSE(session->reevaluateDraftConflict());
  EXPECT_EQ(session->conflictEvaluation.get(),
            Eval::blocked("Add Super, Alt or Ctrl to avoid intercepting normal typing."));
  EXPECT_FALSE(session->hasConfirmableDraft());
  EXPECT_TRUE(session->isRecording.get());
  feed(session, {flagsChanged(56, 0), flagsChanged(59, mf::control), down(40, mf::control)});
  EXPECT_EQ(session->conflictEvaluation.get(), Eval::none());
  EXPECT_TRUE(session->reevaluateDraftConflict());
  EXPECT_TRUE(session->hasConfirmableDraft());
}

TEST_F(ShortcutCaptureSessionTest, FunctionRowWarningMayBeConfirmed) {
  auto session = begin();
  feed(session, {down(96, mf::function)});
  EXPECT_TRUE(session->reevaluateDraftConflict());
  EXPECT_EQ(session->conflictEvaluation.get().severity, Eval::Severity::warning);
}

TEST_F(ShortcutCaptureSessionTest, CancelEndsTheCaptureAndRemovesTheMonitor) {
  auto session = begin();
  session->onCaptureCompleted = [] {};
  feed(session, {flagsChanged(54, mf::command)});
  session->cancelCapture();
  EXPECT_EQ(monitorsRemoved, 1);
  EXPECT_FALSE(session->localMonitor.has_value());
  EXPECT_FALSE(session->isRecording.get());
  EXPECT_FALSE(session->onCaptureCompleted);
  EXPECT_EQ(session->draftBinding.get(), B::modifierOnly(54));
  feed(session, {flagsChanged(61, mf::option)});
  EXPECT_EQ(session->draftBinding.get(), B::modifierOnly(54));
  session->cancelCapture();
  EXPECT_EQ(monitorsRemoved, 1);
}

TEST_F(ShortcutCaptureSessionTest, HandsFreeBehaviourRecordsSingleKeys) {
  auto session = begin(ShortcutRecorderBehavior::handsFree(B::modifierOnly(54)));
  feed(session, {flagsChanged(54, mf::command)});
  EXPECT_EQ(session->draftBinding.get(), std::nullopt);
  EXPECT_FALSE(session->modifierHoldSatisfied);
  feed(session, {flagsChanged(61, mf::command | mf::option)});
  EXPECT_EQ(session->draftBinding.get(), B::modifierOnly(61));
  EXPECT_EQ(session->heldModifierKeyCode, std::nullopt);
  feed(session, {flagsChanged(61, mf::command), flagsChanged(54, 0), flagsChanged(58, mf::option)});
  EXPECT_EQ(session->draftBinding.get(), B::modifierOnly(58));
  EXPECT_EQ(session->heldModifierKeyCode, 58);
}

TEST_F(ShortcutCaptureSessionTest, CreationAndDraftUpdatesPublishVerdicts) {
  auto blocked = ShortcutCaptureSession::makeDictateSession(main, B::combo(40, mf::shift), std::nullopt,
                                                            ShortcutRecorderBehavior::standard());
  EXPECT_EQ(blocked->conflictEvaluation.get().severity, Eval::Severity::blocked);
  auto empty = ShortcutCaptureSession::makeDictateSession(main, std::nullopt, std::nullopt,
                                                          ShortcutRecorderBehavior::standard());
  EXPECT_EQ(empty->conflictEvaluation.get(), Eval::none());
  EXPECT_FALSE(empty->reevaluateDraftConflict());

  auto ask = ShortcutCaptureSession::makeCommandSession(
      main, B::modifierOnly(54), B::modifierOnly(61), ShortcutRecorderBehavior::standard(), [] {
        return ShortcutValidationContext{B::modifierOnly(54), B::modifierOnly(61),
                                         HandsFreeShortcutMode::linked, std::nullopt, B::modifierOnly(61)};
      });
  EXPECT_EQ(ask->conflictEvaluation.get(), Eval::blocked("This is already your push-to-talk hotkey."));
  ask->updateDraftBinding(B::modifierOnly(62));
  EXPECT_EQ(ask->conflictEvaluation.get(), Eval::none());
}

}  // namespace
}  // namespace tavrin::shortcuts
