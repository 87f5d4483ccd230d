#include "insertion/ContextCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/UnicodeText.h"
#include "insertion/InsertionFakes.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::insertion {
namespace {

using namespace std::chrono_literals;
using Mode = ContextCapture::Mode;
using Status = ContextCapture::SelectionStatus;
using Source = ContextCapture::SelectionSource;
using testing::FakeField;

std::string repeated(std::string_view unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

class ContextCaptureTest : public ::testing::Test {
 protected:
  runtime::VirtualExecutor main;
  testing::FakeAccessibility ax;
  testing::FakePasteboard pasteboard;
  testing::FakeKeystrokes keystrokes{ax, pasteboard};
  testing::FakeDesktopWindows windows;
  testing::FakeBrowsers browsers;
  testing::EventRecorder events;
  ClipboardManager clipboard{pasteboard};
  int screenshotLookups = 0;
  ContextCapture capture{captureServices()};
  std::shared_ptr<FakeField> field = std::make_shared<FakeField>();

  ContextCapture::Services captureServices() {
    return {ax,
            windows,
            browsers,
            keystrokes,
            clipboard,
            main,
            events.log(),
            [this](std::optional<AppCategory> category, std::optional<std::string> bundleID) {
              return SecureInputGuard::evaluate(ax, category, std::move(bundleID));
            },
            [this](const std::optional<ActiveWindow>& window, const std::optional<std::string>& title) {
              ++screenshotLookups;
              cleanup::DictationContextScreenshotTarget target;
              target.windowID = window ? window->windowID : 0;
              target.windowTitle = title;
              return std::optional(target);
            }};
  }
  void SetUp() override {
    ax.focused = field;
    pasteboard.userCopies("user clipboard");
    inApplication("org.example.Fixture", "Fixture", "Draft - Fixture");
  }
  void inApplication(std::string identity, std::string name, std::string title) {
    windows.active = ActiveWindow{std::move(identity), std::move(name), 100, std::move(title), 0x400007};
  }
  void select(std::string value, Utf16Range range) {
    field->value = std::move(value);
    field->selection = range;
  }
  // The application answers the copy keystroke by putting its selection on the clipboard.
  void copyWrites(std::string text) {
    keystrokes.onCopy = [this, text] { pasteboard.userCopies(text); };
  }
};

TEST_F(ContextCaptureTest, DictationCapturesWindowAndFieldButNeverTheSelection) {
  select("Hello world", {6, 5});
  windows.icon = std::make_shared<const ApplicationIcon>(ApplicationIcon{1, 1, {0xff00ff00U}});
  auto result = capture.capture(Mode::dictation);
  EXPECT_EQ(result.appIcon, windows.icon);
  EXPECT_EQ(result.context.appBundleID, "org.example.Fixture");
  EXPECT_EQ(result.context.windowTitle, "Draft - Fixture");
  EXPECT_EQ(result.context.fieldText, "Hello world");
  EXPECT_EQ(result.context.selectedText, std::nullopt);
  EXPECT_EQ(result.selectionStatus, Status::missing);
  EXPECT_FALSE(result.context.screenshotTarget);
  EXPECT_EQ(keystrokes.copies, 0);
  EXPECT_TRUE(events.entries().empty());
}

TEST_F(ContextCaptureTest, CommandReadsTheSelectionThroughAccessibility) {
  select("Hello world", {6, 5});
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(result.context.selectedText, "world");
  EXPECT_EQ(result.selectionStatus, Status::confirmed);
  EXPECT_EQ(result.selectionSource, Source::ax);
  EXPECT_EQ(result.context.screenshotTarget->windowID, 0x400007);
  EXPECT_EQ(screenshotLookups, 1);
  auto entry = events.find("context.selection_capture");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->metadata.size(), 11u);
  EXPECT_EQ(entry->metadata.at("axSelectedTextLength"), "5");
  EXPECT_EQ(entry->metadata.at("copyFallbackMode"), "guarded");
}

TEST_F(ContextCaptureTest, PasswordFieldStopsTheCapture) {
  field->role = "password text";
  inApplication("google-chrome", "Google Chrome", "Inbox - Gmail");
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(result.selectionStatus, Status::secureInputBlocked);
  EXPECT_EQ(result.context.appCategory, AppCategory::browser);
  EXPECT_FALSE(result.context.windowTitle);
  EXPECT_EQ(browsers.asked, 0);
  EXPECT_EQ(events.find("context.secure_input_blocked")->metadata.at("mode"), "command");
}

TEST_F(ContextCaptureTest, WindowTitleRules) {
  inApplication("x", "X", "   \n ");
  EXPECT_FALSE(capture.capture(Mode::dictation).context.windowTitle);
  inApplication("x", "X", repeated("t", 600));
  EXPECT_EQ(capture.capture(Mode::dictation).context.windowTitle, repeated("t", 512));
}

TEST_F(ContextCaptureTest, FieldTextRules) {
  struct Case {
    std::string value;
    Mode mode;
    AppCategory* unused;
    std::optional<std::string> expected;
  };
  std::string long1999 = repeated("a", 1499) + repeated("b", 500);
  const Case cases[] = {
      {long1999, Mode::dictation, nullptr, repeated("b", 500)},
      {long1999, Mode::command, nullptr, long1999},
      {repeated("a", 2001), Mode::command, nullptr, std::nullopt},
      {"<span>hi</span>", Mode::dictation, nullptr, std::nullopt},
      {"", Mode::dictation, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    select(c.value, {0, 0});
    EXPECT_EQ(capture.capture(c.mode).context.fieldText, c.expected) << c.value.substr(0, 20);
  }
  field->hasRange = false;
  select("text", {0, 0});
  EXPECT_FALSE(capture.capture(Mode::dictation).context.fieldText);
}

TEST_F(ContextCaptureTest, CopyFallbackModes) {
  using Fallback = ContextCapture::CopyFallbackMode;
  struct Case {
    Mode mode;
    bool nonEmpty;
    AppCategory category;
    bool hasRange, fieldText;
    Fallback expected;
  };
  const Case cases[] = {
      {Mode::dictation, true, AppCategory::canvas, true, true, Fallback::none},
      {Mode::structuredCapture, true, AppCategory::other, true, true, Fallback::none},
      {Mode::command, true, AppCategory::terminal, true, true, Fallback::guarded},
      {Mode::command, false, AppCategory::terminal, false, false, Fallback::none},
      {Mode::command, false, AppCategory::canvas, true, true, Fallback::blind},
      {Mode::command, false, AppCategory::docs, true, true, Fallback::none},
      {Mode::command, false, AppCategory::docs, true, false, Fallback::blind},
      {Mode::command, false, AppCategory::docs, false, true, Fallback::blind},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextCapture::chooseCopyFallbackMode(c.mode, c.nonEmpty, c.category, c.hasRange, c.fieldText),
              c.expected);
  }
}

TEST_F(ContextCaptureTest, LimitSelection) {
  std::string long6000 = repeated("é", 6000);
  auto command = ContextCapture::limitSelection(long6000, Mode::command, Source::ax);
  EXPECT_EQ(command.keptText, repeated("é", 5000) + "\u2026");
  EXPECT_EQ(command.selectionStatus, Status::tooLarge);
  EXPECT_TRUE(command.selectionTooLarge);
  EXPECT_EQ(command.originalLength, 6000);
  EXPECT_EQ(command.includedLength, 5000);
  EXPECT_TRUE(command.truncated);
  auto structured = ContextCapture::limitSelection(long6000, Mode::structuredCapture, Source::cmdC);
  EXPECT_EQ(structured.selectionStatus, Status::confirmed);
  EXPECT_FALSE(structured.selectionTooLarge);
  EXPECT_TRUE(structured.truncated);
  auto exact = ContextCapture::limitSelection(repeated("a", 5000), Mode::command, Source::ax);
  EXPECT_EQ(exact.selectionStatus, Status::confirmed);
  EXPECT_FALSE(exact.truncated);
}

TEST_F(ContextCaptureTest, CopyFallbackReadsAndRestoresTheClipboard) {
  field->hasRange = false;  // a field that publishes no selection
  copyWrites("copied words");
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(result.context.selectedText, "copied words");
  EXPECT_EQ(result.selectionSource, Source::cmdC);
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
  EXPECT_EQ(events.find("context.selection_capture")->metadata.at("cmdCChangeCountDelta"), "1");
  main.advance(ContextCapture::kCopyRestoreWindow);
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
}

TEST_F(ContextCaptureTest, NonEmptyRangeWithUnreadableTextAndNoCopyFails) {
  select("abc", {0, 2});
  field->value.reset();  // selected text unreadable
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(keystrokes.copies, 1);
  EXPECT_EQ(result.selectionStatus, Status::captureFailed);
  EXPECT_EQ(result.selectionSource, Source::none);
  auto structured = capture.capture(Mode::structuredCapture);
  EXPECT_EQ(keystrokes.copies, 1);
  EXPECT_EQ(structured.selectionStatus, Status::captureFailed);
}

TEST_F(ContextCaptureTest, TerminalGetsNoBlindCopy) {
  inApplication("org.gnome.Terminal", "Terminal", "bash");
  select("$ ls", {4, 0});
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(keystrokes.copies, 0);
  EXPECT_EQ(result.selectionStatus, Status::missing);
}

TEST_F(ContextCaptureTest, LateCopyIsPutBackAfterTheWindow) {
  field->hasRange = false;
  // The application writes its copy only after the last poll.
  keystrokes.onCopy = [this] { main.postAfter(200ms, [this] { pasteboard.userCopies("late copy"); }); };
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(result.selectionStatus, Status::missing);
  main.advance(1s);
  EXPECT_EQ(pasteboard.plainText(), "late copy");
  main.advance(ContextCapture::kCopyRestoreWindow);
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
  pasteboard.userCopies("user copies later");
  main.advance(10s);
  EXPECT_EQ(pasteboard.plainText(), "user copies later");
}

// At quit the capture goes before the desktop it reads: a restore still pending goes with it.
TEST_F(ContextCaptureTest, ALateRestoreStillPendingEndsWithItsCapture) {
  field->hasRange = false;
  keystrokes.onCopy = [this] { main.postAfter(200ms, [this] { pasteboard.userCopies("late copy"); }); };
  auto quitting = std::make_unique<ContextCapture>(captureServices());
  quitting->capture(Mode::command);
  main.advance(1s);
  quitting.reset();
  main.advance(ContextCapture::kCopyRestoreWindow);
  EXPECT_EQ(pasteboard.plainText(), "late copy");
  const auto codes = events.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "context.copy_fallback.late_restore"), 0);
}

TEST_F(ContextCaptureTest, ApplicationWritingTwiceDoesNotKeepItsCopy) {
  field->hasRange = false;
  keystrokes.onCopy = [this] {
    pasteboard.userCopies("copy");
    main.postAfter(10ms, [this] { pasteboard.userCopies("copy"); });
    main.postAfter(300ms, [this] { pasteboard.userCopies("copy"); });
  };
  auto result = capture.capture(Mode::command);
  EXPECT_EQ(result.context.selectedText, "copy");
  main.advance(ContextCapture::kCopyRestoreWindow);
  EXPECT_EQ(pasteboard.plainText(), "user clipboard");
}

TEST_F(ContextCaptureTest, BrowserAddress) {
  struct Case {
    std::string identity;
    BrowserAddressReply reply;
    std::optional<std::string> expected;
    std::string event;
  };
  const Case cases[] = {
      {"firefox", {false, {}, {}, "https://example.com"}, std::nullopt, ""},
      {"google-chrome", {false, {}, {}, "https://example.com/a\n"}, "https://example.com/a", ""},
      {"Brave-browser", {false, {}, {}, "HTTPS://example.com"}, "HTTPS://example.com", ""},
      {"microsoft-edge", {false, {}, {}, "file:///etc/hosts"}, std::nullopt, "context.browser_url_invalid"},
      {"google-chrome-beta", {false, {}, {}, std::nullopt}, std::nullopt, "context.browser_url_invalid"},
      {"google-chrome-unstable",
       {true, {}, {}, std::nullopt},
       std::nullopt,
       "context.browser_url_capture_failed"},
  };
  for (const auto& c : cases) {
    events.clear();
    browsers.reply = c.reply;
    ActiveWindow window{c.identity, "Browser", 1, "t", 1};
    EXPECT_EQ(capture.browserURL(window), c.expected) << c.identity;
    auto entries = events.entries();
    EXPECT_EQ(entries.empty() ? "" : entries[0].eventCode, c.event) << c.identity;
  }
  browsers.reply = {false, {}, {}, "https://example.com/" + repeated("x", 3000)};
  EXPECT_EQ(foundation::graphemeCount(*capture.browserURL(ActiveWindow{"google-chrome", {}, 1, {}, 1})),
            2048u);
}

TEST_F(ContextCaptureTest, BrowserFailuresWarnOncePerBrowser) {
  browsers.reply = {true, std::nullopt, std::nullopt, std::nullopt};
  for (std::string identity : {"google-chrome", "google-chrome", "brave-browser"}) {
    capture.browserURL(ActiveWindow{identity, {}, 1, {}, 1});
  }
  auto entries = events.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, foundation::DiagnosticLog::Level::warning);
  EXPECT_EQ(entries[1].level, foundation::DiagnosticLog::Level::debug);
  EXPECT_EQ(entries[2].level, foundation::DiagnosticLog::Level::warning);
  EXPECT_EQ(entries[0].metadata.at("errorNumber"), "unknown");
  EXPECT_EQ(entries[0].metadata.at("errorMessage"), "");
}

TEST_F(ContextCaptureTest, WebMailRefinesTheBrowserCategory) {
  inApplication("google-chrome", "Google Chrome", "Inbox");
  browsers.reply = {false, {}, {}, "https://mail.google.com/mail/u/0/"};
  auto result = capture.capture(Mode::dictation);
  EXPECT_EQ(result.context.url, "https://mail.google.com/mail/u/0/");
  EXPECT_EQ(result.context.appCategory, AppCategory::email);
}

}  // namespace
}  // namespace tavrin::insertion
