#include "insertion/TextPaster.h"

#include <gtest/gtest.h>

#include "insertion/InsertionFakes.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::insertion {
namespace {

using namespace std::chrono_literals;
using testing::FakeField;
using testing::FakePasteboard;

// One desktop of fakes, the paster on virtual time, and a field the user is typing in.
class TextPasterTest : public ::testing::Test {
 protected:
  runtime::VirtualExecutor main;
  testing::FakeAccessibility ax;
  FakePasteboard pasteboard;
  testing::FakeKeystrokes keystrokes{ax, pasteboard};
  testing::FakeActivation activation;
  testing::EventRecorder events;
  foundation::InMemoryUserDefaults defaults;
  PasteSurfacePolicyStore store{defaults, "pasteSurfacePolicyStore"};
  ClipboardManager clipboard{pasteboard};
  TextPaster paster{clipboard,
                    events.log(),
                    store,
                    TextPaster::defaultDelayedRestoreScheduler(main),
                    TextPaster::defaultSecureInputEvaluator(ax),
                    {ax, keystrokes, activation, main}};
  std::shared_ptr<FakeField> field = std::make_shared<FakeField>();

  void SetUp() override {
    ax.focused = field;
    pasteboard.userCopies("user clipboard");
  }
  void focus(std::string value, Utf16Range selection) {
    field->value = std::move(value);
    field->selection = selection;
  }
  PasteOutcome paste(std::string_view text, std::vector<ItalicSpan> spans = {},
                     std::optional<AppCategory> category = AppCategory::notes) {
    return paster.paste(text, spans, category, std::nullopt);
  }
  Metadata metadataOf(std::string_view code) {
    auto entry = events.find(code);
    EXPECT_TRUE(entry) << code;
    return entry ? entry->metadata : Metadata{};
  }
};

PasteOutcome outcome(InsertionResult result, InsertionTransport transport, ClipboardRestoreOutcome restore,
                     std::optional<TargetedPasteFailureReason> reason = std::nullopt) {
  return {result, transport, restore, reason};
}

TEST_F(TextPasterTest, AccessibilityInsertionReplacesTheSelection) {
  focus("Hello world", {6, 5});
  EXPECT_EQ(paste("there"),
            outcome(InsertionResult::verified, InsertionTransport::ax, ClipboardRestoreOutcome::untouched));
  EXPECT_EQ(field->value, "Hello there");
  EXPECT_EQ(events.codes(), std::vector<std::string>{"paste.ax.verified"});
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
}

TEST_F(TextPasterTest, AccessibilityInsertionEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(FakeField&)> setUp;
    std::string text;
    bool inserted;
    std::vector<std::string> codes;  // events of the accessibility attempt
  };
  const Case cases[] = {
      {"same word over its selection",
       [](FakeField& f) {
         f.value = "a word";
         f.selection = Utf16Range{2, 4};
       },
       "word",
       true,
       {}},
      {"ignored write", [](FakeField& f) { f.ignoresWrites = true; }, "x", false, {"paste.ax.unchanged"}},
      {"empty into empty", [](FakeField& f) { f.value = ""; }, "", false, {"paste.ax.unchanged"}},
      {"no selection attribute", [](FakeField& f) { f.hasRange = false; }, "x", false, {}},
      {"unreadable value",
       [](FakeField& f) { f.valueReadable = false; },
       "x",
       false,
       {"paste.ax.snapshot_failed"}},
      {"refused write", [](FakeField& f) { f.acceptsWrites = false; }, "x", false, {}},
  };
  for (const auto& c : cases) {
    auto target = std::make_shared<FakeField>();
    c.setUp(*target);
    ax.focused = target;
    events.clear();
    EXPECT_EQ(paster.insertViaAccessibility(c.text, AppCategory::notes, std::nullopt), c.inserted) << c.name;
    EXPECT_EQ(events.codes(), c.codes) << c.name;
  }
}

TEST_F(TextPasterTest, SecureInputBlocksEverything) {
  field->role = "password text";
  EXPECT_EQ(paste("secret"), outcome(InsertionResult::secureInputBlocked, InsertionTransport::blocked,
                                     ClipboardRestoreOutcome::untouched));
  EXPECT_EQ(metadataOf("paste.secure_input_blocked").at("operation"), "paste");
  EXPECT_EQ(field->value, "");
  EXPECT_EQ(pasteboard.writes, 1);  // only the user's copy
  EXPECT_FALSE(paster.captureFocusedPasteTarget(AppCategory::browser, std::nullopt));
  EXPECT_TRUE(events.find("paste.target.secure_input_blocked"));
}

TEST_F(TextPasterTest, CaptureWithNothingFocused) {
  ax.focused = nullptr;
  EXPECT_FALSE(paster.captureFocusedPasteTarget(std::nullopt, std::nullopt));
  EXPECT_EQ(metadataOf("paste.target.capture_failed"), (Metadata{{"appCategory", "nil"}}));
}

TEST_F(TextPasterTest, ClipboardPasteVerifiesAndRestoresAtOnce) {
  focus("ab", {1, 0});
  EXPECT_EQ(paste("X", {{0, 1}}), outcome(InsertionResult::verified, InsertionTransport::cmdv,
                                          ClipboardRestoreOutcome::restoredImmediate));
  EXPECT_EQ(field->value, "aXb");
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
  EXPECT_EQ(events.codes(), (std::vector<std::string>{"paste.route.selected", "clipboard.payload.written",
                                                      "paste.cmdv.verified"}));
  Metadata verified = metadataOf("paste.cmdv.verified");
  EXPECT_EQ(verified.at("restoreStrategy"), "immediate");
  EXPECT_EQ(verified.at("restoreDelayMs"), "0");
  EXPECT_EQ(verified.at("delayedRestoreScheduled"), "false");
  EXPECT_EQ(verified.at("verificationLatencyBucket"), "0_10ms");
  EXPECT_EQ(verified.at("clipboardFormats"), "plain,html,rtf");
  EXPECT_EQ(main.pendingDelayedCount(), 0u);
}

TEST_F(TextPasterTest, VerificationWaitsForASlowApplication) {
  focus("", {0, 0});
  field->ignoresWrites = true;
  keystrokes.applicationPastes = false;
  // The application takes the paste 5 ms after the keystroke: seen on the second read.
  main.postAfter(5ms, [this] {
    field->ignoresWrites = false;
    testing::FakeAccessibility::typeInto(*field, "late");
  });
  EXPECT_EQ(paste("late").result, InsertionResult::verified);
  EXPECT_EQ(metadataOf("paste.cmdv.verified").at("verificationLatencyBucket"), "10_35ms");
  EXPECT_EQ(metadataOf("paste.cmdv.verified").at("verificationAttempts"), "2");
}

TEST_F(TextPasterTest, UnchangedFieldIsAHardFailureWithDelayedRestore) {
  focus("keep", {4, 0});
  field->ignoresWrites = true;
  EXPECT_EQ(paste("x"), outcome(InsertionResult::unverified, InsertionTransport::cmdv,
                                ClipboardRestoreOutcome::restoredDelayed));
  Metadata delayed = metadataOf("paste.cmdv.unverified.delayed_restore");
  EXPECT_EQ(delayed.at("verificationReason"), "field_value_mismatch");
  EXPECT_EQ(delayed.at("verificationAttempts"), "3");
  EXPECT_EQ(delayed.at("verificationLatencyBucket"), "gte_35ms");
  EXPECT_EQ(delayed.at("hardFailureStreak"), "1");
  EXPECT_EQ(delayed.at("unverifiedSurface"), "notes");
  EXPECT_EQ(pasteboard.plainText(), "x");
  main.advance(750ms);
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
  main.advance(2250ms);
  EXPECT_EQ(metadataOf("clipboard.restore.janitor.skipped").at("clipboardRestoreResult"),
            "skippedClipboardChanged");
}

TEST_F(TextPasterTest, FocusMovingAwayEndsVerificationAtOnce) {
  focus("", {0, 0});
  auto other = std::make_shared<FakeField>();
  keystrokes.applicationPastes = false;
  field->ignoresWrites = true;
  ax.focused = field;
  // The first read after the keystroke already sees another field.
  auto snapshot = paster.snapshotFocusedTarget(AppCategory::notes, std::nullopt);
  ax.focused = other;
  VerificationResult result = paster.verifyClipboardPaste("x", snapshot);
  EXPECT_EQ(result.status, VerificationStatus::targetChanged);
  EXPECT_EQ(result.metadata.at("verificationReason"), "focused_element_changed");
  EXPECT_EQ(result.metadata.at("verificationAttempts"), "1");
}

TEST_F(TextPasterTest, UserCopyAfterPasteIsNeverOverwritten) {
  field->ignoresWrites = true;
  paste("x");
  main.advance(500ms);
  pasteboard.userCopies("copied later");
  main.advance(3s);
  EXPECT_EQ(pasteboard.plainText(), "copied later");
  EXPECT_TRUE(events.find("clipboard.restore.skipped_changed.delayed"));
}

TEST_F(TextPasterTest, TwoQuickPastesKeepTheUsersClipboard) {
  field->ignoresWrites = true;
  paste("first");
  main.advance(200ms);
  paste("second");
  main.advance(3s);
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
}

TEST_F(TextPasterTest, AUserCopyBetweenPastesIsWhatComesBack) {
  field->ignoresWrites = true;
  paste("first");
  main.advance(100ms);
  pasteboard.userCopies("copied between");
  paste("second");
  main.advance(3s);
  EXPECT_EQ(pasteboard.plainText(), "copied between");
}

TEST_F(TextPasterTest, FailedPayloadWritePutsTheClipboardBack) {
  field->ignoresWrites = true;
  pasteboard.failNextWrites = FakePasteboard::WriteFailure::failedAfterClear;
  EXPECT_EQ(paste("x"),
            outcome(InsertionResult::failed, InsertionTransport::cmdv, ClipboardRestoreOutcome::untouched));
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
  Metadata failed = metadataOf("clipboard.payload.write_failed");
  EXPECT_EQ(failed.at("clipboardDisposition"), "untouched");
  EXPECT_EQ(failed.at("clipboardRestoreResult"), "abandoned");
  EXPECT_EQ(failed.count("restoreStrategy"), 0u);
  EXPECT_TRUE(keystrokes.posted.empty());
}

TEST_F(TextPasterTest, FailedPutBackIsLoggedAsError) {
  field->ignoresWrites = true;
  pasteboard.failNextWrites = FakePasteboard::WriteFailure::failedAfterClear;
  pasteboard.failPutBack = true;
  EXPECT_EQ(paste("x").result, InsertionResult::failed);
  EXPECT_EQ(events.find("clipboard.payload.restore_failed")->level, foundation::DiagnosticLog::Level::error);
}

TEST_F(TextPasterTest, KeystrokeThatCannotBeSentRetainsTheText) {
  field->ignoresWrites = true;
  keystrokes.fails = true;
  EXPECT_EQ(paste("x"), outcome(InsertionResult::clipboardOnly, InsertionTransport::cmdv,
                                ClipboardRestoreOutcome::retainedForRecovery));
  EXPECT_EQ(metadataOf("paste.clipboard.only").at("hardFailureStreak"), "1");
  EXPECT_EQ(pasteboard.plainText(), "x");
  EXPECT_EQ(main.pendingDelayedCount(), 0u);
}

TEST_F(TextPasterTest, RichPayloadNormalisesLineEnds) {
  field->ignoresWrites = true;
  paste("one\r\ntwo", {}, AppCategory::email);
  ClipboardItem item = pasteboard.items.at(0);
  EXPECT_EQ(std::string(item[0].second.begin(), item[0].second.end()), "one\ntwo");
  EXPECT_EQ(item[1].first, kHtmlType);
  std::string html(item[1].second.begin(), item[1].second.end());
  EXPECT_NE(html.find("<p>one<br>\ntwo</p>"), std::string::npos);
  paste("one\ntwo", {}, AppCategory::code);
  EXPECT_EQ(pasteboard.items.at(0).size(), 2u);  // plain text and the transient marker
}

TEST_F(TextPasterTest, PasteKeystrokeCarriesTheCategory) {
  field->ignoresWrites = true;
  paste("ls", {}, AppCategory::terminal);
  EXPECT_EQ(keystrokes.posted, (std::vector<std::optional<AppCategory>>{AppCategory::terminal}));
}

TEST_F(TextPasterTest, StoredStreakOnlyFeedsTheLog) {
  SurfaceSignature signature =
      makeSurfaceSignature(FallbackRouteReason::shortPlainText, AppCategory::notes, std::nullopt,
                           paster.snapshotFocusedTarget(AppCategory::notes, std::nullopt));
  store.recordHardFailure(signature);
  store.recordHardFailure(signature);
  EXPECT_EQ(paste("x", {{0, 1}}).result, InsertionResult::verified);
  EXPECT_EQ(metadataOf("paste.route.selected").at("hardFailureStreak"), "2");
  EXPECT_EQ(store.lookup(signature).hardFailureStreak, 0);
}

TEST(TextPasterRanges, ReplacingRange) {
  EXPECT_EQ(TextPaster::replacingRange("abc", 3, 0, "d"), "abcd");
  EXPECT_EQ(TextPaster::replacingRange("abc", 2, 2, "d"), std::nullopt);
  EXPECT_EQ(TextPaster::replacingRange("abc", -1, 0, "d"), std::nullopt);
  EXPECT_EQ(TextPaster::replacingRange("a😀b", 1, 2, "x"), "axb");
  EXPECT_EQ(TextPaster::replacingRange("a😀b", 2, 1, "x"), std::nullopt);
}

// Targeted paste into the field captured at shortcut time.
class TargetedPasteTest : public TextPasterTest {
 protected:
  std::optional<PasteTarget> capture(std::string value, Utf16Range selection) {
    focus(std::move(value), selection);
    return paster.captureFocusedPasteTarget(AppCategory::docs, "org.example.Writer");
  }
  PasteOutcome targeted(std::string_view text, const std::optional<PasteTarget>& target, bool requireTarget,
                        std::vector<ItalicSpan> spans = {}) {
    return paster.pasteIntoCapturedTarget(text, spans, AppCategory::docs, "org.example.Writer", target,
                                          requireTarget);
  }
};

TEST_F(TargetedPasteTest, AccessibilityIntoLiveTargetWithoutActivation) {
  auto target = capture("Hello world", {6, 5});
  field->selection = Utf16Range{0, 0};  // the user clicked elsewhere in the field meanwhile
  EXPECT_EQ(targeted("there", target, true).result, InsertionResult::verified);
  EXPECT_EQ(field->value, "Hello there");
  EXPECT_TRUE(activation.activated.empty());
  EXPECT_EQ(metadataOf("paste.target.ax.verified").at("expectedValueLength"), "11");
}

TEST_F(TargetedPasteTest, ReadBackDecides) {
  struct Case {
    const char* name;
    std::function<void(FakeField&)> setUp;
    std::optional<InsertionResult> result;
    std::string event;
  };
  const Case cases[] = {
      {"inserted", [](FakeField&) {}, InsertionResult::verified, "paste.target.ax.verified"},
      {"ignored", [](FakeField& f) { f.ignoresWrites = true; }, std::nullopt, "paste.target.ax.unchanged"},
      {"doubled", [](FakeField& f) { f.writeRepeats = 2; }, InsertionResult::failed,
       "paste.target.ax.failed"},
      {"unreadable after", [](FakeField& f) { f.valueReadableAfterWrite = false; },
       InsertionResult::unverified, "paste.target.ax.unverified"},
  };
  for (const auto& c : cases) {
    field = std::make_shared<FakeField>();
    ax.focused = field;
    auto target = capture("Hello world", {6, 5});
    c.setUp(*field);
    events.clear();
    std::optional<PasteOutcome> result = paster.insertIntoTargetViaAccessibility("there", *target);
    EXPECT_EQ(result ? std::optional(result->result) : std::nullopt, c.result) << c.name;
    EXPECT_EQ(events.codes(), std::vector<std::string>{c.event}) << c.name;
  }
  EXPECT_EQ(metadataOf("paste.target.ax.unverified").at("textLength"), "5");
  field = std::make_shared<FakeField>();
  ax.focused = field;
  auto target = capture("Hello world", {6, 5});
  field->writeRepeats = 2;
  paster.insertIntoTargetViaAccessibility("there", *target);
  EXPECT_EQ(metadataOf("paste.target.ax.failed").at("currentValueLength"), "16");
}

TEST_F(TargetedPasteTest, TargetWithoutUsableRangeWritesNothing) {
  auto target = capture("abc", {2, 2});
  EXPECT_FALSE(paster.insertIntoTargetViaAccessibility("x", *target));
  target->selectedRange.reset();
  EXPECT_FALSE(paster.insertIntoTargetViaAccessibility("x", *target));
  EXPECT_EQ(field->value, "abc");
}

TEST_F(TargetedPasteTest, StaleTargets) {
  struct Case {
    const char* name;
    std::function<void(FakeField&)> change;
    std::string reason;
  };
  const Case cases[] = {
      {"process gone", [](FakeField& f) { f.pidReadable = false; }, "pid_unavailable"},
      {"other process", [](FakeField& f) { f.pid = 7; }, "pid_changed"},
      {"edited", [](FakeField& f) { f.value = "edited"; }, "value_changed"},
  };
  for (const auto& c : cases) {
    field = std::make_shared<FakeField>();
    ax.focused = field;
    auto target = capture("text", {4, 0});
    c.change(*field);
    events.clear();
    EXPECT_EQ(targeted("x", target, true),
              outcome(InsertionResult::failed, InsertionTransport::cmdv, ClipboardRestoreOutcome::untouched,
                      TargetedPasteFailureReason::targetStale))
        << c.name;
    EXPECT_EQ(metadataOf("paste.target.stale").at("staleReason"), c.reason) << c.name;
  }
}

TEST_F(TargetedPasteTest, ComposedFormsAreNotAnEdit) {
  auto target = capture("caf\u00e9", {5, 0});
  field->value = "cafe\u0301";
  EXPECT_EQ(paster.staleReason(*target), std::nullopt);
}

TEST_F(TargetedPasteTest, MissingTargetFallsBackWhenNotRequired) {
  focus("", {0, 0});
  EXPECT_EQ(targeted("x", std::nullopt, false).transport, InsertionTransport::ax);
  EXPECT_EQ(metadataOf("paste.target.missing").at("targetedPaste"), "false");
  EXPECT_EQ(targeted("x", std::nullopt, true).targetedFailureReason,
            TargetedPasteFailureReason::targetMissing);
}

TEST_F(TargetedPasteTest, ClipboardRouteActivatesFocusesAndRestoresSelection) {
  auto target = capture("Dear Bob", {5, 3});
  field->selection = Utf16Range{0, 0};
  ax.focused = std::make_shared<FakeField>();  // the user is in another application now
  EXPECT_EQ(targeted("Ann", target, true, {{0, 3}}).result, InsertionResult::verified);
  EXPECT_EQ(field->value, "Dear Ann");
  EXPECT_EQ(activation.activated, std::vector<int32_t>{100});
  EXPECT_EQ(metadataOf("paste.target.route.selected").at("selectionRestoreAvailable"), "true");
  EXPECT_EQ(metadataOf("paste.cmdv.verified").at("targetedPaste"), "true");
}

TEST_F(TargetedPasteTest, FocusElsewhereFailsOrFallsBack) {
  auto target = capture("abc", {3, 0});
  auto elsewhere = std::make_shared<FakeField>();
  field->acceptsFocus = false;
  field->ignoresWrites = true;
  ax.focused = elsewhere;
  EXPECT_EQ(targeted("x", target, true).targetedFailureReason, TargetedPasteFailureReason::focusFailed);
  EXPECT_EQ(metadataOf("paste.target.focus_failed").at("focusAttributeSet"), "false");
  EXPECT_EQ(elsewhere->value, "");
  EXPECT_EQ(targeted("x", target, false).result, InsertionResult::verified);
  EXPECT_EQ(elsewhere->value, "x");
}

TEST_F(TargetedPasteTest, ActivationAndSelectionFailures) {
  auto target = capture("abc", {3, 0});
  field->ignoresWrites = true;
  activation.succeeds = false;
  EXPECT_EQ(targeted("x", target, true).targetedFailureReason, TargetedPasteFailureReason::activationFailed);
  activation.succeeds = true;
  field->acceptsSelection = false;
  EXPECT_EQ(targeted("x", target, true).targetedFailureReason,
            TargetedPasteFailureReason::selectionRestoreFailed);
}

// A program that exposes no text field (a terminal): the text goes to the window that had the
// keyboard, given it back; when the window is gone, or does not take the keyboard, nowhere.
TEST_F(TargetedPasteTest, AWindowWithoutATextFieldGetsTheKeyboardBackOrNothing) {
  struct Case {
    const char* name;
    bool listed;
    bool takesKeyboard;
    std::optional<TargetedPasteFailureReason> failure;
  };
  const Case cases[] = {
      {"there", true, true, std::nullopt},
      {"gone", false, true, TargetedPasteFailureReason::targetMissing},
      {"keeps the keyboard elsewhere", true, false, TargetedPasteFailureReason::focusFailed},
  };
  PasteTarget terminal;
  terminal.pid = 43;
  terminal.windowID = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ax.focused = nullptr;  // the terminal exposes no field; the user is in window 9 now
    activation = testing::FakeActivation{};
    activation.windows = c.listed ? std::vector<int64_t>{7, 9} : std::vector<int64_t>{9};
    activation.activeWindow = 9;
    activation.windowTakesKeyboard = c.takesKeyboard;
    keystrokes.posted.clear();
    events.clear();
    pasteboard.userCopies("user clipboard");
    const auto result = targeted("make test", terminal, true);
    EXPECT_EQ(activation.activatedWindows, std::vector<int64_t>{7});
    EXPECT_EQ(result.targetedFailureReason, c.failure);
    if (c.failure) {
      EXPECT_EQ(result.result, InsertionResult::failed);
      EXPECT_TRUE(keystrokes.posted.empty()) << "nothing is pasted where the keyboard is";
      EXPECT_EQ(pasteboard.plainText(), "user clipboard");
    } else {
      EXPECT_NE(result.result, InsertionResult::failed);
      EXPECT_EQ(activation.activeWindow, 7);
      EXPECT_EQ(keystrokes.posted.size(), 1U) << "pasted once the window has the keyboard";
      EXPECT_TRUE(events.find("paste.target.window_focused"));
    }
  }
}

TEST_F(TargetedPasteTest, SecureTargetIsRefused) {
  auto target = capture("abc", {3, 0});
  target->role = "password text";
  EXPECT_EQ(targeted("x", target, true).result, InsertionResult::secureInputBlocked);
  EXPECT_EQ(metadataOf("paste.secure_input_blocked").at("operation"), "targeted_paste");
}

}  // namespace
}  // namespace tavrin::insertion
