// Our own windows answered through Qt's accessibility interfaces on the GUI thread, every
// other process through the factory given for them; on Qt's offscreen platform.
#include "ui/shell/QtAccessibilityElementFactory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <future>
#include <thread>

#include "foundation/AXCallInstrumentation.h"
#include "insertion/InsertionFakes.h"
#include "insertion/OwnWindowAccessibility.h"
#include "runtime/VirtualExecutor.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::shell {
namespace {

using namespace foundation;

constexpr std::int32_t kOwnTestProcess = 4242;

// An element of another process that answers nothing; the factory counts what it made.
class OtherProcessTestElement final : public AccessibilityElement {
 public:
  explicit OtherProcessTestElement(std::optional<std::int32_t> pid) : pid_(pid) {}
  std::optional<std::int32_t> processIdentifier() const override { return pid_; }
  void setMessagingTimeout(std::chrono::milliseconds) override {}
  AXError copyAttributeValue(std::string_view, AXValue&) override { return kAXErrorNoValue; }
  AXError setAttributeValue(std::string_view, const AXValue&) override { return kAXErrorFailure; }

 private:
  std::optional<std::int32_t> pid_;
};

class OtherProcessesTestFactory final : public AccessibilityElementFactory {
 public:
  AccessibilityElementPtr systemWide() override {
    ++desktops;
    return std::make_shared<OtherProcessTestElement>(std::nullopt);
  }
  AccessibilityElementPtr application(std::int32_t pid) override {
    applications.push_back(pid);
    return std::make_shared<OtherProcessTestElement>(pid);
  }
  int desktops = 0;
  std::vector<std::int32_t> applications;
};

class QtAccessibilityElementFactoryTest : public ::testing::Test {
 protected:
  QtAccessibilityElementFactoryTest() {
    auto* layout = new QVBoxLayout(&window);
    line->setText(QStringLiteral("Grüße aus Tavrin"));
    password->setEchoMode(QLineEdit::Password);
    password->setText(QStringLiteral("hunter2"));
    layout->addWidget(line);
    layout->addWidget(password);
    window.setWindowTitle(QStringLiteral("Tavrin test window"));
    window.show();
    window.activateWindow();
    QApplication::processEvents();
  }

  template <class T>
  static std::optional<T> read(const AccessibilityElementPtr& element, std::string_view attribute) {
    AXValue value;
    if (element->copyAttributeValue(attribute, value) != kAXErrorSuccess || !std::holds_alternative<T>(value))
      return std::nullopt;
    return std::get<T>(value);
  }
  AccessibilityElementPtr focusedElement() {
    auto focused =
        read<AccessibilityElementPtr>(factory.application(kOwnTestProcess), kAXFocusedUIElementAttribute);
    return focused ? *focused : nullptr;
  }

  QApplication& application = ui::testing::qtTestApplication();
  QWidget window;
  QLineEdit* line = new QLineEdit;
  QLineEdit* password = new QLineEdit;
  std::shared_ptr<OtherProcessesTestFactory> others = std::make_shared<OtherProcessesTestFactory>();
  std::optional<std::int32_t> activeProcess;
  QtAccessibilityElementFactory factory{others, [this] { return activeProcess; }, kOwnTestProcess};
};

TEST_F(QtAccessibilityElementFactoryTest, OnlyOurOwnProcessIsAnsweredHere) {
  EXPECT_EQ(factory.application(77)->processIdentifier(), 77);
  EXPECT_EQ(factory.application(kOwnTestProcess)->processIdentifier(), kOwnTestProcess);
  EXPECT_EQ(others->applications, std::vector<std::int32_t>{77});

  struct Case {
    std::optional<std::int32_t> active;
    int expectedOtherDesktops;
  };
  for (const Case& c : {Case{std::nullopt, 1}, Case{77, 2}, Case{kOwnTestProcess, 2}}) {
    activeProcess = c.active;
    const auto desktop = factory.systemWide();
    EXPECT_EQ(others->desktops, c.expectedOtherDesktops);
    if (c.active == kOwnTestProcess) {
      // Ours: the instrumentation runs it on the GUI thread as an element of this process.
      EXPECT_EQ(desktop->processIdentifier(), kOwnTestProcess);
      const auto focusedApplication = read<AccessibilityElementPtr>(desktop, kAXFocusedApplicationAttribute);
      ASSERT_TRUE(focusedApplication);
      EXPECT_EQ(read<std::string>(*focusedApplication, kAXRoleAttribute), "application");
    }
  }
}

TEST_F(QtAccessibilityElementFactoryTest, TheFocusedFieldReadsAndWritesItsTextAndSelection) {
  line->setFocus();
  line->setSelection(6, 3);
  auto element = focusedElement();
  ASSERT_TRUE(element);
  EXPECT_EQ(element->processIdentifier(), kOwnTestProcess);
  EXPECT_EQ(read<std::string>(element, kAXRoleAttribute), "text");
  EXPECT_EQ(read<std::string>(element, kAXValueAttribute), "Grüße aus Tavrin");
  EXPECT_EQ(read<std::string>(element, kAXSelectedTextAttribute), "aus");
  EXPECT_EQ(read<AXTextRange>(element, kAXSelectedTextRangeAttribute), (AXTextRange{6, 3}));

  EXPECT_EQ(element->setAttributeValue(kAXSelectedTextAttribute, std::string("von")), kAXErrorSuccess);
  EXPECT_EQ(line->text(), QStringLiteral("Grüße von Tavrin"));
  EXPECT_EQ(element->setAttributeValue(kAXSelectedTextRangeAttribute, AXTextRange{0, 0}), kAXErrorSuccess);
  EXPECT_EQ(line->cursorPosition(), 0);
  EXPECT_FALSE(line->hasSelectedText());
  EXPECT_EQ(element->setAttributeValue(kAXSelectedTextRangeAttribute, AXTextRange{10, 6}), kAXErrorSuccess);
  EXPECT_EQ(line->selectedText(), QStringLiteral("Tavrin"));

  EXPECT_EQ(element->setAttributeValue(kAXSelectedTextRangeAttribute, AXTextRange{10, 60}),
            kAXErrorIllegalArgument);
  EXPECT_EQ(element->setAttributeValue(kAXSelectedTextAttribute, AXTextRange{0, 1}), kAXErrorIllegalArgument);
  EXPECT_EQ(element->setAttributeValue(kAXTitleAttribute, std::string("x")), kAXErrorAttributeUnsupported);
}

TEST_F(QtAccessibilityElementFactoryTest, APasswordFieldSaysSoAndAGoneWidgetAnswersNothing) {
  password->setFocus();
  auto element = focusedElement();
  ASSERT_TRUE(element);
  EXPECT_EQ(read<std::string>(element, kAXRoleAttribute), "password text");
  delete password;
  AXValue value;
  EXPECT_NE(element->copyAttributeValue(kAXRoleAttribute, value), kAXErrorSuccess);
}

TEST_F(QtAccessibilityElementFactoryTest, OtherThreadsAreAnsweredOnTheGuiThreadOrGiveUpAtTheirTimeout) {
  line->setFocus();
  auto element = focusedElement();
  ASSERT_TRUE(element);
  // The GUI thread keeps handling events: the read is answered there.
  auto answered =
      std::async(std::launch::async, [element] { return read<std::string>(element, kAXValueAttribute); });
  while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    QCoreApplication::processEvents();
  EXPECT_EQ(answered.get(), "Grüße aus Tavrin");

  // The GUI thread is busy (here: waiting for the caller): the caller gives up, it does not wait for it.
  element->setMessagingTimeout(std::chrono::milliseconds(20));
  auto abandoned = std::async(std::launch::async, [element] {
    AXValue value;
    return element->copyAttributeValue(kAXValueAttribute, value);
  });
  EXPECT_EQ(abandoned.get(), kAXErrorCannotComplete);
  QCoreApplication::processEvents();
}

TEST_F(QtAccessibilityElementFactoryTest, ThePastersFieldReadsOfOurOwnWindowNeverGoToTheBus) {
  runtime::ManualClock clock;
  runtime::VirtualExecutor main{clock};
  runtime::BoundedCallPool workers{1};
  DiagnosticLog::Options options;
  options.emitDiskLogs = false;
  options.emitUnifiedLogs = false;
  DiagnosticLog log(options);
  AXCallInstrumentation instrumentation{{main, workers, clock, log, kOwnTestProcess}};
  insertion::testing::FakeAccessibility bus;
  bus.focused = std::make_shared<insertion::testing::FakeField>();
  bus.focused->value = "elsewhere";
  insertion::OwnWindowAccessibility fields(
      {bus, factory, instrumentation, [this] { return activeProcess; }, kOwnTestProcess});

  // Another application in front: everything goes to the bus.
  activeProcess = 77;
  const auto theirs = fields.focusedElement("paste.ax.focused_app", "paste.ax.focused_element");
  EXPECT_EQ(theirs, bus.focused);
  EXPECT_EQ(fields.readValue(theirs, "paste.ax.read_value").value, "elsewhere");

  // Our window in front: the field is read and written through Qt, the bus is not asked.
  activeProcess = kOwnTestProcess;
  line->setFocus();
  line->setSelection(6, 3);
  bus.operations.clear();
  const auto ours = fields.focusedElement("paste.ax.focused_app", "paste.ax.focused_element");
  ASSERT_TRUE(ours);
  EXPECT_NE(ours, bus.focused);
  EXPECT_EQ(fields.processId(ours), kOwnTestProcess);
  EXPECT_EQ(fields.readValue(ours, "paste.ax.read_value").value, "Grüße aus Tavrin");
  EXPECT_EQ(fields.readSelectedRange(ours, "paste.ax.read_selected_range").range,
            (insertion::Utf16Range{6, 3}));
  EXPECT_EQ(fields.readStringAttribute(ours, insertion::kRoleAttribute, "paste.ax.read_string"), "text");
  EXPECT_EQ(fields.readSelectedText(ours, "paste.ax.read_selected_text"), "aus");
  EXPECT_TRUE(fields.setSelectedText(ours, "von", "paste.ax.set_selected_text"));
  EXPECT_EQ(line->text(), QStringLiteral("Grüße von Tavrin"));
  EXPECT_TRUE(fields.setSelectedRange(ours, {10, 6}, "paste.ax.set_selected_range"));
  EXPECT_EQ(line->selectedText(), QStringLiteral("Tavrin"));
  EXPECT_TRUE(bus.operations.empty()) << bus.operations.front();

  // The same field read again is the same element; another field, or the bus's, is not.
  const auto focusedNow = [&fields] {
    return fields.focusedElement("paste.ax.focused_app", "paste.ax.focused_element");
  };
  EXPECT_TRUE(fields.sameElement(ours, focusedNow()));
  EXPECT_FALSE(fields.sameElement(ours, theirs));
  password->setFocus();
  EXPECT_FALSE(fields.sameElement(ours, focusedNow()));
  // A captured field of ours gets the keyboard back.
  EXPECT_TRUE(fields.focusElement(ours, "paste.ax.focus_element"));
  EXPECT_EQ(QApplication::focusWidget(), line);
}

}  // namespace
}  // namespace tavrin::ui::shell
