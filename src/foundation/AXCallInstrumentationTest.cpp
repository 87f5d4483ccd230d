#include "foundation/AXCallInstrumentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "foundation/CapturingLogSink.h"
#include "runtime/BoundedCallPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::foundation {
namespace {

using namespace std::chrono_literals;
constexpr std::int32_t kOwnPid = 1000;
constexpr std::int32_t kOtherPid = 2000;

// An element that takes `delay` on the injected clock, then answers with `error` and
// `value`; or, while `hang` is set, does not answer until released.
class FakeElement final : public AccessibilityElement {
 public:
  FakeElement(runtime::ManualClock& clock, std::optional<std::int32_t> pid) : clock_(clock), pid_(pid) {}

  runtime::Duration delay{0};
  AXError error = kAXErrorSuccess;
  AXValue value = std::string("field text");
  std::shared_future<void> hang;
  std::atomic<int> calls{0};
  std::atomic<bool> ranOnCallerThread{false};
  std::thread::id callerThread = std::this_thread::get_id();
  std::chrono::milliseconds timeout{0};
  AXValue written;

  std::optional<std::int32_t> processIdentifier() const override { return pid_; }
  void setMessagingTimeout(std::chrono::milliseconds t) override { timeout = t; }
  AXError copyAttributeValue(std::string_view, AXValue& out) override {
    answer();
    out = value;
    return error;
  }
  AXError setAttributeValue(std::string_view, const AXValue& in) override {
    answer();
    written = in;
    return error;
  }

 private:
  void answer() {
    ++calls;
    ranOnCallerThread = std::this_thread::get_id() == callerThread;
    if (hang.valid()) hang.wait();
    clock_.advance(delay);
  }
  runtime::ManualClock& clock_;
  std::optional<std::int32_t> pid_;
};

class AXCallInstrumentationTest : public testing::Test {
 protected:
  runtime::ManualClock clock;
  runtime::VirtualExecutor main{clock};
  runtime::BoundedCallPool workers{2};
  CapturingLogSink journal;
  std::unique_ptr<DiagnosticLog> log = makeLog(false);
  AXCallInstrumentation instrumentation{{main, workers, clock, *log, kOwnPid}};

  std::unique_ptr<DiagnosticLog> makeLog(bool redact) {
    DiagnosticLog::Options options;
    options.emitDiskLogs = false;
    options.emitUnifiedLogs = false;
    options.redactSensitiveMetadata = redact;
    options.unifiedLogSink = &journal;
    return std::make_unique<DiagnosticLog>(options);
  }

  std::shared_ptr<FakeElement> element(std::optional<std::int32_t> pid, runtime::Duration delay = 0ms) {
    auto fake = std::make_shared<FakeElement>(clock, pid);
    fake->delay = delay;
    return fake;
  }
};

TEST_F(AXCallInstrumentationTest, SlowAndTimeoutBoundsAreExact) {
  struct Case {
    runtime::Duration delay;
    const char* eventCode;  // empty: nothing logged
    const char* elapsedMs;
  };
  const Case cases[] = {
      {99'900us, "", ""},
      {100ms, "ax.call.slow", "100.0"},
      {499'900us, "ax.call.slow", "499.9"},
      {500ms, "ax.call.timeout", "500.0"},
  };
  for (const auto& c : cases) {
    for (const bool onMain : {true, false}) {
      auto fake = element(kOtherPid, c.delay);
      const auto before = log->recentEntries(200).size();
      std::optional<std::string> value;
      if (onMain) {
        value = instrumentation.copyAttributeValue<std::string>(fake, "AXValue",
                                                                "secure_input.ax.focused_element");
      } else {
        std::thread([&] {
          value = instrumentation.copyAttributeValue<std::string>(fake, "AXValue",
                                                                  "secure_input.ax.focused_element");
        }).join();
      }
      EXPECT_EQ(value, "field text");
      EXPECT_EQ(fake->timeout, 500ms);
      const auto entries = log->recentEntries(200);
      if (std::string_view(c.eventCode).empty()) {
        EXPECT_EQ(entries.size(), before);
        continue;
      }
      ASSERT_EQ(entries.size(), before + 1);
      const auto& entry = entries.back();
      EXPECT_EQ(entry.eventCode, c.eventCode);
      EXPECT_EQ(entry.category, "accessibility");
      EXPECT_EQ(entry.metadata, (DiagnosticLog::Metadata{{"operation", "secure_input.ax.focused_element"},
                                                         {"attribute", "AXValue"},
                                                         {"elapsedMs", c.elapsedMs},
                                                         {"axError", "0"}}));
    }
  }
}

TEST_F(AXCallInstrumentationTest, FailingCallsYieldNothingAndAreStillReported) {
  auto fake = element(kOtherPid, 150ms);
  fake->error = kAXErrorAttributeUnsupported;
  EXPECT_FALSE(
      instrumentation.copyAttributeValue(fake, "AXSelectedText", "context.selection", {{"role", "text"}}));
  const auto entry = log->recentEntries(1).at(0);
  EXPECT_EQ(entry.eventCode, "ax.call.slow");
  EXPECT_EQ(entry.level, DiagnosticLog::Level::warning);
  EXPECT_EQ(entry.metadata.at("axError"), "-25205");
  EXPECT_EQ(entry.metadata.at("role"), "text");
  EXPECT_EQ(instrumentation.setAttributeValue(fake, "AXSelectedText", std::string("x"), "paste.ax.set"),
            kAXErrorAttributeUnsupported);
}

TEST_F(AXCallInstrumentationTest, ValueOfAnotherTypeYieldsNothingWithoutExtraRecord) {
  auto fake = element(kOtherPid, 120ms);
  fake->value = true;
  EXPECT_FALSE(instrumentation.copyAttributeValue<std::string>(fake, "AXValue", "context.value"));
  EXPECT_EQ(log->recentEntries(200).size(), 1u);
}

TEST_F(AXCallInstrumentationTest, CallsRunWhereTheirElementAllows) {
  struct Case {
    std::optional<std::int32_t> pid;
    bool callerIsMain;
    bool runsOnCaller;
  };
  const Case cases[] = {
      {kOtherPid, true, false},     // a worker runs it while the main thread waits
      {std::nullopt, true, false},  // unknown owner counts as another process
      {kOtherPid, false, true},     // off the main thread: directly
      {kOwnPid, true, true},        // our own element on the main thread: directly
  };
  for (const auto& c : cases) {
    auto fake = element(c.pid);
    if (c.callerIsMain) {
      EXPECT_TRUE(instrumentation.copyAttributeValue(fake, "AXRole", "context.role"));
    } else {
      std::thread caller([&] {
        fake->callerThread = std::this_thread::get_id();
        EXPECT_TRUE(instrumentation.copyAttributeValue(fake, "AXRole", "context.role"));
      });
      caller.join();
    }
    EXPECT_EQ(fake->ranOnCallerThread, c.runsOnCaller);
  }
}

TEST_F(AXCallInstrumentationTest, OwnElementOffTheMainThreadHopsToTheMainExecutor) {
  auto fake = element(kOwnPid);
  fake->callerThread = std::thread::id{};
  std::atomic<bool> done{false};
  std::thread caller([&] {
    EXPECT_EQ(instrumentation.setAttributeValue(fake, "AXFocused", true, "ui.focus"), kAXErrorSuccess);
    done = true;
  });
  while (!done) main.runUntilIdle();
  caller.join();
  EXPECT_EQ(fake->written, AXValue{true});
  fake->callerThread = std::this_thread::get_id();
}

TEST_F(AXCallInstrumentationTest, MainThreadIsReleasedAfter500msByAnElementThatNeverAnswers) {
  std::promise<void> release;
  auto fake = element(kOtherPid);
  fake->hang = release.get_future().share();
  AXCallInstrumentation realTime{{main, workers, runtime::SystemClock::shared(), *log, kOwnPid}};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(realTime.copyAttributeValue(fake, "AXFocusedUIElement", "secure_input.ax.focused_element"));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 500ms);
  EXPECT_LT(waited, 2s);
  const auto entry = log->recentEntries(1).at(0);
  EXPECT_EQ(entry.eventCode, "ax.call.timeout");
  EXPECT_EQ(entry.level, DiagnosticLog::Level::error);
  EXPECT_EQ(entry.metadata.at("axError"), "-25204");
  EXPECT_EQ(entry.metadata.at("mainThreadAbandoned"), "true");
  release.set_value();  // the late outcome is dropped
  EXPECT_EQ(realTime.setAttributeValue(element(kOtherPid), "AXValue", std::string("x"), "paste.ax.set"),
            kAXErrorSuccess);
}

TEST_F(AXCallInstrumentationTest, ReportsGoThroughTheLogsRedaction) {
  auto redacting = makeLog(true);
  AXCallInstrumentation redacted{{main, workers, clock, *redacting, kOwnPid}};
  redacted.reportSlowCall("context.selection", "AXSelectedText", -25204, {{"selectedText", "secret"}}, true,
                          120.0);
  const auto entry = redacting->recentEntries(1).at(0);
  EXPECT_EQ(entry.eventCode, "ax.call.timeout");
  EXPECT_EQ(entry.metadata.at("selectedText"), "<redacted>");
  EXPECT_EQ(entry.metadata.at("elapsedMs"), "120.0");
  // Below the slow-call threshold nothing is logged, even for a call that timed out.
  redacted.reportSlowCall("x", "y", 0, {}, true, 99.9);
  redacted.reportSlowCall("x", "y", 0, {}, false, std::nan(""));
  EXPECT_EQ(redacting->recentEntries(200).size(), 1u);
}

}  // namespace
}  // namespace tavrin::foundation
