// Insertion and context capture on a real desktop (Xvfb, openbox, the accessibility bus)
// into a Qt application of ours, which reports what its fields hold; and the timed reads
// of its fields through our accessibility element seam.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/AXCallInstrumentation.h"

#include "foundation/DiagnosticLog.h"
#include "foundation/Json.h"
#include "foundation/LogWriter.h"
#include "foundation/UserDefaults.h"
#include "insertion/ContextCapture.h"
#include "insertion/SyntheticKeyRegistry.h"
#include "insertion/TextPaster.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiElementFactory.h"
#include "platform/atspi/AtspiSession.h"
#include "platform/x11/TestDesktop.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11DesktopWindows.h"
#include "platform/x11/X11Keystrokes.h"
#include "runtime/EventLoop.h"
#include "testsupport/PrivateDesktop.h"

extern char** environ;

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;
using insertion::AppCategory;
using insertion::InsertionResult;
using insertion::InsertionTransport;

std::string sandbox() {
  const char* folder = std::getenv("TAVRIN_TEST_SANDBOX");
  return folder ? folder : "/tmp";
}

std::string desktopXclipRead(const std::string& target) {
  std::string text;
  FILE* pipe =
      popen(("timeout 5 xclip -o -selection clipboard -t '" + target + "' 2>/dev/null").c_str(), "r");
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

// Records what the keystroke sender announces to the shortcut listener.
struct RecordingKeyRegistry final : insertion::SyntheticKeyRegistry {
  void willSendSyntheticKeys(const std::vector<insertion::SyntheticKeyEvent>& events) override {
    announced.push_back(events);
  }
  std::vector<std::vector<insertion::SyntheticKeyEvent>> announced;
};

class DesktopInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_DESKTOP();
    unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    windows = X11DesktopWindows::open();
    clipboard = X11Clipboard::open();
    keystrokes = X11Keystrokes::open({}, &registry);
    ASSERT_TRUE(windows && clipboard && keystrokes);
    session = AtspiSession::start();
    ASSERT_TRUE(session) << "the accessibility bus did not answer";
    accessibility = std::make_unique<AtspiAccessibility>(session, activeProcess(), instrumentation);
    manager = std::make_unique<insertion::ClipboardManager>(*clipboard);
    paster = std::make_unique<insertion::TextPaster>(
        *manager, foundation::diagnosticLogWriter(foundation::DiagnosticLog::shared()), store,
        insertion::TextPaster::defaultDelayedRestoreScheduler(main),
        insertion::TextPaster::defaultSecureInputEvaluator(*accessibility),
        insertion::TextPaster::Desktop{*accessibility, *keystrokes, *windows, main});
  }

  void TearDown() override {
    if (fixture > 0) {
      kill(fixture, SIGTERM);
      waitpid(fixture, nullptr, 0);
      std::remove(reportPath.c_str());
    }
  }

  std::function<std::optional<int32_t>()> activeProcess() {
    return [this]() -> std::optional<int32_t> {
      auto window = windows->activeWindow();
      return window ? std::optional(window->pid) : std::nullopt;
    };
  }

  // Starts the fixture and waits until its window is active and its focused field is visible.
  void launch(std::vector<std::string> arguments) {
    reportPath = sandbox() + "/fixture-report-" + std::to_string(getpid()) + ".json";
    std::remove(reportPath.c_str());
    arguments.insert(arguments.begin(), {TAVRIN_DESKTOP_FIXTURE, "--report", reportPath});
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&fixture, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(waitUntil([&] {
      auto window = windows->activeWindow();
      return window && window->pid == fixture;
    })) << "the fixture window never became active";
    ASSERT_TRUE(waitUntil([&] { return accessibility->focusedElement("", "") != nullptr; }))
        << "the fixture's focused field never appeared on the accessibility bus";
  }

  bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      main.pumpFor(50ms);
    }
    return condition();
  }

  std::string field(const std::string& name) {
    std::ifstream file(reportPath);
    std::stringstream text;
    text << file.rdbuf();
    try {
      return foundation::Json::parse(text.str()).value(name, "");
    } catch (const std::exception&) {
      return {};
    }
  }

  bool fieldBecomes(const std::string& name, const std::string& expected) {
    return waitUntil([&] { return field(name) == expected; }, 5s);
  }

  RecordingKeyRegistry registry;
  runtime::EventLoop main;
  runtime::BoundedCallPool workers{4};
  foundation::AXCallInstrumentation instrumentation{
      {main, workers, runtime::SystemClock::shared(), *foundation::DiagnosticLog::shared(), getpid()}};
  foundation::InMemoryUserDefaults defaults;
  insertion::PasteSurfacePolicyStore store{defaults, "pasteSurfacePolicyStore"};
  std::unique_ptr<X11DesktopWindows> windows;
  std::unique_ptr<X11Clipboard> clipboard;
  std::unique_ptr<X11Keystrokes> keystrokes;
  std::shared_ptr<AtspiSession> session;
  std::unique_ptr<AtspiAccessibility> accessibility;
  std::unique_ptr<insertion::ClipboardManager> manager;
  std::unique_ptr<insertion::TextPaster> paster;
  pid_t fixture = 0;
  std::string reportPath;
};

TEST_F(DesktopInsertionTest, InsertsIntoLineEditAndEditorThroughAccessibility) {
  struct Case {
    std::string field, text;
  };
  for (const Case& c : {Case{"line", "Hello from Tavrin"}, Case{"editor", "first line\nsecond line é"}}) {
    launch({"--focus", c.field});
    auto outcome = paster->paste(c.text, {}, AppCategory::other, "tavrin-fixture");
    EXPECT_EQ(outcome.result, InsertionResult::verified) << c.field;
    EXPECT_EQ(outcome.transport, InsertionTransport::ax) << c.field;
    EXPECT_TRUE(fieldBecomes(c.field, c.text)) << c.field << " holds " << field(c.field);
    if (c.field == "editor") {
      EXPECT_TRUE(saveScreenshot(sandbox() + "/fixture-after-insertion.ppm"));
    }
    TearDown();
    fixture = 0;
  }
}

TEST_F(DesktopInsertionTest, PasswordFieldIsRefused) {
  launch({"--focus", "password"});
  auto outcome = paster->paste("secret words", {}, AppCategory::other, "tavrin-fixture");
  EXPECT_EQ(outcome.result, InsertionResult::secureInputBlocked);
  EXPECT_FALSE(paster->captureFocusedPasteTarget(AppCategory::other, "tavrin-fixture"));
  main.pumpFor(300ms);
  EXPECT_EQ(field("password"), "");
}

TEST_F(DesktopInsertionTest, ClipboardRouteGivesTheFixturesClipboardBack) {
  launch({"--focus", "line", "--clipboard-html", "<b>kept</b>", "--clipboard-text", "kept"});
  auto outcome = paster->paste("italic words", {{0, 6}}, AppCategory::other, "tavrin-fixture");
  EXPECT_EQ(outcome.transport, InsertionTransport::cmdv);
  EXPECT_TRUE(fieldBecomes("line", "italic words")) << field("line");
  main.pumpFor(3500ms);
  EXPECT_EQ(desktopXclipRead("text/html"), "<b>kept</b>");
  EXPECT_EQ(desktopXclipRead("UTF8_STRING"), "kept");
}

// The canvas cannot be read back, so each paste leaves its restore pending for a while: the
// second dictation is pasted while the first one's restore still waits, as in a quick double
// dictation, and must still give the user's own clipboard back in the end.
TEST_F(DesktopInsertionTest, TwoQuickPastesKeepTheOriginalClipboard) {
  launch({"--focus", "canvas", "--clipboard-html", "<i>original</i>", "--clipboard-text", "original"});
  const auto first = paster->paste("one ", {{0, 3}}, AppCategory::other, "tavrin-fixture");
  EXPECT_EQ(first.clipboardRestore, insertion::ClipboardRestoreOutcome::restoredDelayed);
  main.pumpFor(200ms);
  const auto second = paster->paste("two", {{0, 3}}, AppCategory::other, "tavrin-fixture");
  EXPECT_EQ(second.clipboardRestore, insertion::ClipboardRestoreOutcome::restoredDelayed);
  main.pumpFor(3500ms);
  EXPECT_EQ(desktopXclipRead("UTF8_STRING"), "original");
  EXPECT_EQ(desktopXclipRead("text/html"), "<i>original</i>");
}

TEST_F(DesktopInsertionTest, ModifiersStillHeldFromTheShortcutDoNotSpoilThePaste) {
  launch({"--focus", "line"});
  // The user still holds Shift from the dictation shortcut: Control+Shift+V would not paste.
  ASSERT_TRUE(setKeyDown("Shift_L", true));
  auto outcome = paster->paste("held", {{0, 4}}, AppCategory::other, "tavrin-fixture");
  EXPECT_EQ(outcome.transport, InsertionTransport::cmdv);
  EXPECT_TRUE(fieldBecomes("line", "held")) << field("line");
  EXPECT_TRUE(isKeyDown("Shift_L")) << "Shift was not pressed again";
  ASSERT_FALSE(registry.announced.empty());
  // Shift up, Control and V down, V and Control up, Shift down again.
  ASSERT_EQ(registry.announced.back().size(), 6u);
  EXPECT_FALSE(registry.announced.back().front().pressed);
  EXPECT_TRUE(registry.announced.back().back().pressed);
  EXPECT_TRUE(setKeyDown("Shift_L", false));
}

TEST_F(DesktopInsertionTest, TerminalPastesWithItsShortcut) {
  launch({"--terminal", "--focus", "line"});
  insertion::ContextCapture capture({*accessibility, *windows, *accessibility, *keystrokes, *manager, main,
                                     foundation::diagnosticLogWriter(foundation::DiagnosticLog::shared()),
                                     insertion::TextPaster::defaultSecureInputEvaluator(*accessibility),
                                     nullptr});
  auto context = capture.capture(insertion::ContextCapture::Mode::dictation);
  EXPECT_EQ(context.context.appCategory, AppCategory::terminal);
  auto outcome = paster->paste("ls -la", {{0, 2}}, context.context.appCategory, context.context.appBundleID);
  EXPECT_EQ(outcome.transport, InsertionTransport::cmdv);
  EXPECT_TRUE(fieldBecomes("line", "ls -la")) << field("line");
}

TEST_F(DesktopInsertionTest, CapturedContextNamesWindowCategoryAndSelection) {
  launch({"--focus", "line", "--line-text", "pick these words", "--select-all", "--icon", "#2060a0"});
  insertion::ContextCapture capture({*accessibility, *windows, *accessibility, *keystrokes, *manager, main,
                                     foundation::diagnosticLogWriter(foundation::DiagnosticLog::shared()),
                                     insertion::TextPaster::defaultSecureInputEvaluator(*accessibility),
                                     nullptr});
  auto result = capture.capture(insertion::ContextCapture::Mode::command);
  // The window names its icon in 16 and 48 pixels: the smallest of at least 32 is read.
  ASSERT_TRUE(result.appIcon);
  EXPECT_EQ(result.appIcon->width, 48);
  EXPECT_EQ(result.appIcon->height, 48);
  ASSERT_EQ(result.appIcon->pixels.size(), 48U * 48U);
  // Premultiplied: no colour channel exceeds its pixel's alpha.
  for (const std::uint32_t pixel : result.appIcon->pixels) {
    const std::uint32_t alpha = pixel >> 24;
    ASSERT_LE((pixel >> 16) & 0xffU, alpha);
    ASSERT_LE((pixel >> 8) & 0xffU, alpha);
    ASSERT_LE(pixel & 0xffU, alpha);
  }
  EXPECT_EQ(result.context.appBundleID, "tavrin-fixture");
  EXPECT_EQ(result.context.windowTitle, "Tavrin Fixture");
  EXPECT_EQ(result.context.appCategory, AppCategory::other);
  EXPECT_EQ(result.context.fieldText, "pick these words");
  EXPECT_EQ(result.context.selectedText, "pick these words");
  EXPECT_EQ(result.selectionStatus, insertion::ContextCapture::SelectionStatus::confirmed);
  EXPECT_EQ(result.selectionSource, insertion::ContextCapture::SelectionSource::ax);
}

TEST_F(DesktopInsertionTest, CopyFallbackReadsACanvasAndGivesTheClipboardBack) {
  launch({"--focus", "canvas", "--clipboard-text", "original"});
  insertion::ContextCapture capture({*accessibility, *windows, *accessibility, *keystrokes, *manager, main,
                                     foundation::diagnosticLogWriter(foundation::DiagnosticLog::shared()),
                                     insertion::TextPaster::defaultSecureInputEvaluator(*accessibility),
                                     nullptr});
  auto result = capture.capture(insertion::ContextCapture::Mode::command);
  EXPECT_EQ(result.context.selectedText, "canvas selection");
  EXPECT_EQ(result.selectionSource, insertion::ContextCapture::SelectionSource::cmdC);
  main.pumpFor(insertion::ContextCapture::kCopyRestoreWindow + 500ms);
  EXPECT_EQ(desktopXclipRead("UTF8_STRING"), "original");
}

TEST_F(DesktopInsertionTest, TargetedPasteReplacesTheCapturedSelection) {
  launch({"--focus", "line", "--line-text", "Hello world"});
  auto target = paster->captureFocusedPasteTarget(AppCategory::other, "tavrin-fixture");
  ASSERT_TRUE(target);
  ASSERT_TRUE(accessibility->setSelectedRange(target->element, {6, 5}, ""));
  target = paster->captureFocusedPasteTarget(AppCategory::other, "tavrin-fixture");
  ASSERT_TRUE(target && target->selectedRange);
  EXPECT_EQ(*target->selectedRange, (insertion::Utf16Range{6, 5}));
  auto outcome =
      paster->pasteIntoCapturedTarget("there", {}, AppCategory::other, "tavrin-fixture", target, true);
  EXPECT_EQ(outcome.result, InsertionResult::verified);
  EXPECT_TRUE(fieldBecomes("line", "Hello there")) << field("line");
}

// A program that exposes no text field to the accessibility bus (here the fixture cut off from
// the session bus, as terminals and many Electron and Java programs are): a retry's text goes
// to the window that had the keyboard, given it back, and nowhere once that window is closed.
TEST_F(DesktopInsertionTest, TargetedPasteIntoAWindowWithoutATextFieldGivesItTheKeyboardBack) {
  const std::string dictatedReport = sandbox() + "/fixture-dictated-" + std::to_string(getpid()) + ".json";
  std::remove(dictatedReport.c_str());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::string_view(*entry).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0 &&
        std::string_view(*entry).rfind("AT_SPI_BUS_ADDRESS=", 0) != 0)
      environment.emplace_back(*entry);
  environment.emplace_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments{
      TAVRIN_DESKTOP_FIXTURE, "--report", dictatedReport, "--focus", "line", "--size", "300x160"};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t dictated = 0;
  ASSERT_EQ(posix_spawn(&dictated, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  const auto endDictated = [&dictated] {
    if (dictated <= 0) return;
    kill(dictated, SIGTERM);
    waitpid(dictated, nullptr, 0);
    dictated = 0;
  };
  struct Ending {
    std::function<void()> end;
    ~Ending() { end(); }
  } ending{endDictated};
  std::optional<insertion::ActiveWindow> recorded;
  ASSERT_TRUE(waitUntil([&] {
    recorded = windows->activeWindow();
    return recorded && recorded->pid == dictated;
  })) << "the dictated window never became active";
  insertion::PasteTarget target;
  target.pid = dictated;
  target.windowID = recorded->windowID;

  // The user went to another window and typed there meanwhile.
  launch({"--focus", "line", "--line-text", "mine"});
  auto outcome =
      paster->pasteIntoCapturedTarget("make test", {}, AppCategory::other, std::nullopt, target, true);
  EXPECT_NE(outcome.result, InsertionResult::failed);
  EXPECT_TRUE(waitUntil([&] { return windows->isWindowActive(target.windowID); }));
  std::string dictatedLine;
  EXPECT_TRUE(waitUntil(
      [&] {
        std::ifstream file(dictatedReport);
        std::stringstream text;
        text << file.rdbuf();
        try {
          dictatedLine = foundation::Json::parse(text.str()).value("line", "");
        } catch (const std::exception&) {
        }
        return dictatedLine == "make test";
      },
      5s))
      << dictatedLine;
  EXPECT_EQ(field("line"), "mine");

  // Closed, the window takes nothing, and the window with the keyboard keeps what it had.
  endDictated();
  ASSERT_TRUE(waitUntil([&] { return !windows->activateWindow(target.windowID); }))
      << "the closed window is still listed";
  ASSERT_TRUE(waitUntil([&] {
    const auto active = windows->activeWindow();
    return active && active->pid == fixture;
  }));
  outcome = paster->pasteIntoCapturedTarget("make test", {}, AppCategory::other, std::nullopt, target, true);
  EXPECT_EQ(outcome.result, InsertionResult::failed);
  EXPECT_EQ(outcome.targetedFailureReason, insertion::TargetedPasteFailureReason::targetMissing);
  main.pumpFor(500ms);
  EXPECT_EQ(field("line"), "mine");
  std::remove(dictatedReport.c_str());
}

TEST_F(DesktopInsertionTest, ElementSeamReadsTheFocusedLineEditWithinTheBound) {
  using namespace foundation;
  launch({"--focus", "line", "--line-text", "pick these words", "--select-all"});
  DiagnosticLog::Options options;
  options.emitDiskLogs = false;
  options.emitUnifiedLogs = false;
  options.redactSensitiveMetadata = false;
  DiagnosticLog log(options);
  AXCallInstrumentation timed{{main, workers, runtime::SystemClock::shared(), log, getpid()}};
  AtspiElementFactory elements(session, activeProcess());

  auto app = timed.copyAttributeValue<AccessibilityElementPtr>(elements.systemWide(),
                                                               kAXFocusedApplicationAttribute, "test.ax.app");
  ASSERT_TRUE(app);
  EXPECT_EQ((*app)->processIdentifier(), fixture);
  auto field =
      timed.copyAttributeValue<AccessibilityElementPtr>(*app, kAXFocusedUIElementAttribute, "test.ax.field");
  ASSERT_TRUE(field);
  EXPECT_EQ((*field)->processIdentifier(), fixture);
  EXPECT_EQ(timed.copyAttributeValue<std::string>(*field, kAXValueAttribute, "test.ax.value"),
            "pick these words");
  EXPECT_EQ(timed.copyAttributeValue<std::string>(*field, kAXRoleAttribute, "test.ax.role"), "text");
  EXPECT_EQ(timed.copyAttributeValue<AXTextRange>(*field, kAXSelectedTextRangeAttribute, "test.ax.range"),
            (AXTextRange{0, 16}));
  auto window =
      timed.copyAttributeValue<AccessibilityElementPtr>(*app, kAXFocusedWindowAttribute, "test.ax.window");
  ASSERT_TRUE(window);
  EXPECT_EQ(timed.copyAttributeValue<std::string>(*window, kAXTitleAttribute, "test.ax.title"),
            "Tavrin Fixture");

  EXPECT_EQ(
      timed.setAttributeValue(*field, kAXSelectedTextRangeAttribute, AXTextRange{5, 5}, "test.ax.select"),
      kAXErrorSuccess);
  EXPECT_EQ(timed.copyAttributeValue<std::string>(*field, kAXSelectedTextAttribute, "test.ax.selected"),
            "these");
  AXValue unread;
  EXPECT_EQ((*field)->copyAttributeValue("AXSubrole", unread), kAXErrorAttributeUnsupported);
  EXPECT_EQ((*field)->setAttributeValue(kAXValueAttribute, std::string("x")), kAXErrorAttributeUnsupported);
  EXPECT_EQ((*field)->setAttributeValue(kAXSelectedTextAttribute, AXTextRange{}), kAXErrorIllegalArgument);

  // A stopped fixture never answers: the main thread gives up at its wait, a worker at the
  // element's bus time-out and hop.
  ASSERT_EQ(kill(fixture, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{fixture};
  auto elapsedOf = [](auto&& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  };
  auto onMain =
      elapsedOf([&] { EXPECT_FALSE(timed.copyAttributeValue(*field, kAXValueAttribute, "test.ax.main")); });
  auto onWorker = elapsedOf([&] {
    std::thread([&] {
      EXPECT_FALSE(timed.copyAttributeValue(*field, kAXValueAttribute, "test.ax.worker"));
    }).join();
  });
  EXPECT_GE(onMain, AXCallInstrumentation::kMainThreadWait);
  EXPECT_LT(onMain, 1500ms);
  EXPECT_LT(onWorker, 1500ms);

  std::map<std::string, DiagnosticLog::Entry> byOperation;
  for (auto& entry : log.recentEntries(20)) byOperation[entry.metadata["operation"]] = entry;
  ASSERT_TRUE(byOperation.count("test.ax.main") && byOperation.count("test.ax.worker"));
  EXPECT_EQ(byOperation["test.ax.main"].eventCode, "ax.call.timeout");
  EXPECT_EQ(byOperation["test.ax.main"].metadata["mainThreadAbandoned"], "true");
  EXPECT_EQ(byOperation["test.ax.main"].metadata["axError"], "-25204");
  EXPECT_EQ(byOperation["test.ax.worker"].eventCode, "ax.call.timeout");
  EXPECT_EQ(byOperation["test.ax.worker"].metadata.count("mainThreadAbandoned"), 0u);
  EXPECT_NE(byOperation["test.ax.worker"].metadata["axError"], "0");
}

}  // namespace
}  // namespace tavrin::platform
