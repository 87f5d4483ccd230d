#include "ask/AskScreenshotCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/Sleep.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::ask {
namespace {

// The screenshot awaiter on virtual time.
class AskScreenshotCaptureTest : public testing::Test {
 protected:
  using Screenshot = cleanup::DictationContextScreenshot;

  // A screenshot task that delivers `value` after `after`, or never when `after` is none.
  ScreenshotTask screenshotTask(std::optional<std::chrono::milliseconds> after,
                                std::optional<Screenshot> value) {
    return runtime::spawn(main, [this, after, value]() -> runtime::Task<std::optional<Screenshot>> {
      try {
        auto wait = runtime::sleep(after.value_or(std::chrono::hours(24)));
        co_await wait;
      } catch (const runtime::CancellationError&) {
        ++cancelled;
        throw;
      }
      co_return value;
    });
  }

  runtime::TaskHandle<AskScreenshotResult> wait(ScreenshotTask task, double limit) {
    return runtime::spawn(main, [task, limit] { return AskScreenshotCapture::awaitResult(task, limit); });
  }

  std::optional<AskScreenshotResult> resultOf(const runtime::TaskHandle<AskScreenshotResult>& handle) {
    if (!handle.isDone()) return std::nullopt;
    std::optional<AskScreenshotResult> out;
    runtime::spawn(main, [handle, &out]() -> runtime::Task<void> { out = co_await handle; });
    main.runUntilIdle();
    return out;
  }

  void TearDown() override { main.runUntilIdle(); }

  runtime::VirtualExecutor main;
  int cancelled = 0;
  const Screenshot shot{"window", "image/jpeg", "QUJD", 4, 3, 3, std::nullopt, std::nullopt, std::nullopt};
};

TEST_F(AskScreenshotCaptureTest, TheValueOrTheLimitWhicheverComesFirst) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> delivers;
    bool withScreenshot;
    double limit;
    std::chrono::milliseconds decidedAt;
    AskScreenshotResult expected;
    int cancels;
  };
  const Case cases[] = {
      {"screenshot after 1 s",
       std::chrono::milliseconds(1000),
       true,
       4.0,
       std::chrono::milliseconds(1000),
       {shot, false},
       0},
      {"finished without one",
       std::chrono::milliseconds(1000),
       false,
       4.0,
       std::chrono::milliseconds(1000),
       {std::nullopt, false},
       0},
      {"hangs", std::nullopt, true, 4.0, std::chrono::milliseconds(4000), {std::nullopt, true}, 1},
      {"zero limit",
       std::chrono::milliseconds(10),
       true,
       0,
       std::chrono::milliseconds(0),
       {std::nullopt, true},
       1},
      {"negative limit",
       std::chrono::milliseconds(10),
       true,
       -1,
       std::chrono::milliseconds(0),
       {std::nullopt, true},
       1},
      {"huge limit",
       std::chrono::milliseconds(90'000),
       true,
       1e30,
       std::chrono::milliseconds(90'000),
       {shot, false},
       0},
  };
  for (const auto& c : cases) {
    cancelled = 0;
    auto handle =
        wait(screenshotTask(c.delivers, c.withScreenshot ? std::optional(shot) : std::nullopt), c.limit);
    main.runUntilIdle();
    if (c.decidedAt.count() > 0) {
      main.advance(c.decidedAt - std::chrono::milliseconds(1));
      EXPECT_FALSE(resultOf(handle)) << c.name;
      main.advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(resultOf(handle), c.expected) << c.name;
    main.advance(std::chrono::seconds(5));
    EXPECT_EQ(cancelled, c.cancels) << c.name;
    EXPECT_EQ(resultOf(handle), c.expected) << c.name << ": a late outcome changes nothing";
  }
}

TEST_F(AskScreenshotCaptureTest, CancellingTheCallerDoesNotEndTheWait) {
  auto handle = wait(screenshotTask(std::chrono::milliseconds(500), shot), 4.0);
  main.runUntilIdle();
  handle.cancel();
  main.advance(std::chrono::milliseconds(499));
  EXPECT_FALSE(handle.isDone());
  main.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(resultOf(handle), (AskScreenshotResult{shot, false}));
}

TEST(AskScreenshotSleepTest, LimitsBecomeWholeNanoseconds) {
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(4.0), 4'000'000'000u);
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(0), 0u);
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(-3), 0u);
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(std::nan("")), 0u);
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(1e-10), 0u);
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(1.5e-9), 1u);
  EXPECT_EQ(AskScreenshotCapture::sleepNanoseconds(2e10), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace tavrin::ask
