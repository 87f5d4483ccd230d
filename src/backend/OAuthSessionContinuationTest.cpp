#include "backend/OAuthSessionContinuation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/VirtualExecutor.h"

namespace tavrin::backend {
namespace {

using namespace std::chrono_literals;
using runtime::VirtualExecutor;
using Gate = OAuthSessionContinuation;
using Result = Gate::Result<std::string>;
using Handler = Gate::CompletionHandler<std::string>;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One call of run() on virtual time: what the operation saw, what ran when, and how the
// call ended.
class GateCall {
 public:
  explicit GateCall(VirtualExecutor& main, bool startSucceeds = true, double timeoutSeconds = 900)
      : main_(main), handle_(runtime::spawn(main, [this, startSucceeds, timeoutSeconds]() -> runtime::Task<> {
          try {
            auto call = Gate::run<std::string>(
                main_, timeoutSeconds, [] { return std::make_exception_ptr(Failure("timeout")); },
                [] { return std::make_exception_ptr(Failure("start failure")); },
                [this, startSucceeds](Handler handler) {
                  events.push_back("start");
                  handler_ = std::move(handler);
                  return startSucceeds;
                },
                [this] { events.push_back("cancel hook"); });
            const std::string value = co_await call;
            events.push_back("value " + value);
          } catch (const runtime::CancellationError&) {
            events.push_back("cancelled");
          } catch (const Failure& failure) {
            events.push_back(failure.what());
          }
        })) {}

  void complete(Result result) { handler_(std::move(result)); }
  void cancel() { handle_.cancel(); }
  bool isDone() const { return handle_.isDone(); }

  std::vector<std::string> events;

 private:
  VirtualExecutor& main_;
  Handler handler_;
  runtime::TaskHandle<> handle_;
};

TEST(OAuthSessionContinuationTest, EachFirstEventDecidesTheResultAndWhetherTheWindowIsClosed) {
  struct Case {
    const char* name;
    std::function<void(VirtualExecutor&, GateCall&)> firstEvent;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"completion with a URL",
       [](VirtualExecutor&, GateCall& call) { call.complete("tavrin://auth/callback"); },
       {"start", "value tavrin://auth/callback"}},
      {"completion with an error",
       [](VirtualExecutor&, GateCall& call) {
         call.complete(std::make_exception_ptr(Failure("window failed")));
       },
       {"start", "window failed"}},
      {"time-out",
       [](VirtualExecutor& main, GateCall&) { main.advance(900s); },
       {"start", "cancel hook", "timeout"}},
      {"cancellation",
       [](VirtualExecutor&, GateCall& call) { call.cancel(); },
       {"start", "cancel hook", "cancelled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualExecutor main;
    GateCall call(main);
    main.runUntilIdle();
    main.advance(899s);
    EXPECT_FALSE(call.isDone());
    c.firstEvent(main, call);
    main.runUntilIdle();
    // Whatever comes later is dropped, the window's own late report included.
    call.complete("tavrin://late");
    call.cancel();
    main.advance(1000s);
    EXPECT_TRUE(call.isDone());
    EXPECT_EQ(call.events, c.expected);
    EXPECT_EQ(main.pendingDelayedCount(), 0u) << "the time-out task outlived the call";
  }
}

TEST(OAuthSessionContinuationTest, AWindowThatCannotStartFailsAfterTheCancelHookAndStopsTheTimeOut) {
  VirtualExecutor main;
  GateCall call(main, false);
  main.runUntilIdle();
  EXPECT_EQ(call.events, (std::vector<std::string>{"start", "cancel hook", "start failure"}));
  EXPECT_EQ(main.pendingDelayedCount(), 0u);
}

TEST(OAuthSessionContinuationTest, ATaskCancelledBeforeTheCallNeverStartsTheWindow) {
  VirtualExecutor main;
  std::vector<std::string> events;
  auto outer = runtime::spawn(main, [&]() -> runtime::Task<> {
    auto nap = runtime::sleep(1s);
    try {
      co_await nap;
    } catch (const runtime::CancellationError&) {
    }
    try {
      auto call = Gate::run<std::string>(
          main, 900, [] { return std::make_exception_ptr(Failure("timeout")); },
          [] { return std::make_exception_ptr(Failure("start failure")); },
          [&](Handler) {
            events.push_back("start");
            return true;
          },
          [&] { events.push_back("cancel hook"); });
      co_await call;
    } catch (const runtime::CancellationError&) {
      events.push_back("cancelled");
    }
  });
  main.runUntilIdle();
  outer.cancel();
  main.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"cancel hook", "cancelled"}));
}

TEST(OAuthSessionContinuationTest, AResultReportedDuringStartIsKept) {
  VirtualExecutor main;
  std::optional<std::string> value;
  runtime::spawn(main, [&]() -> runtime::Task<> {
    auto call = Gate::run<std::string>(
        main, 30, [] { return std::make_exception_ptr(Failure("timeout")); },
        [] { return std::make_exception_ptr(Failure("start failure")); },
        [](Handler handler) {
          handler(std::string("tavrin://auth/logout"));
          return true;
        },
        [] { ADD_FAILURE() << "a completed window is not closed"; });
    value = co_await call;
  });
  main.runUntilIdle();
  EXPECT_EQ(value, "tavrin://auth/logout");
}

TEST(OAuthSessionContinuationTest, AResultParkedBeforeAttachmentIsDecidedAtAttachment) {
  VirtualExecutor main;
  Gate::ContinuationGate<std::string> gate(main);
  gate.complete(std::string("first"));
  gate.complete(std::string("second"));
  runtime::Completion<std::string> continuation;
  gate.attach(continuation, [] { ADD_FAILURE() << "the operation's own result closes nothing"; });
  main.runUntilIdle();
  ASSERT_TRUE(continuation.isResolved());
  std::string value;
  runtime::spawn(main, [&]() -> runtime::Task<> { value = co_await continuation; });
  main.runUntilIdle();
  EXPECT_EQ(value, "first");
}

TEST(OAuthSessionContinuationTest, CompletionRacingCancellationFromAnotherThreadDeliversExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    VirtualExecutor main;
    GateCall call(main);
    main.runUntilIdle();
    std::atomic<bool> go{false};
    std::thread completer([&] {
      while (!go) {
      }
      call.complete("tavrin://auth/callback");
    });
    std::thread canceller([&] {
      while (!go) {
      }
      call.cancel();
    });
    go = true;
    completer.join();
    canceller.join();
    main.runUntilIdle();
    ASSERT_TRUE(call.isDone());
    const bool completionWon = call.events.back() == "value tavrin://auth/callback";
    if (completionWon) {
      EXPECT_EQ(call.events, (std::vector<std::string>{"start", "value tavrin://auth/callback"}));
    } else {
      EXPECT_EQ(call.events, (std::vector<std::string>{"start", "cancel hook", "cancelled"}));
    }
  }
}

TEST(OAuthSessionContinuationTest, CompletionRacingTheTimeOutDeliversExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    VirtualExecutor main;
    GateCall call(main);
    main.runUntilIdle();
    main.advance(899s);
    std::atomic<bool> go{false};
    std::thread completer([&] {
      while (!go) {
      }
      call.complete("tavrin://auth/callback");
    });
    go = true;
    main.advance(1s);
    completer.join();
    main.runUntilIdle();
    ASSERT_TRUE(call.isDone());
    if (call.events.back() == "timeout") {
      EXPECT_EQ(call.events, (std::vector<std::string>{"start", "cancel hook", "timeout"}));
    } else {
      EXPECT_EQ(call.events, (std::vector<std::string>{"start", "value tavrin://auth/callback"}));
    }
    EXPECT_EQ(main.pendingDelayedCount(), 0u);
  }
}

TEST(OAuthSessionContinuationTest, TimeOutsConvertToNanosecondsWithoutOverflow) {
  struct Case {
    double seconds;
    std::uint64_t nanoseconds;
  };
  const Case cases[] = {
      {-5, 0},
      {0, 0},
      {0.5, 500'000'000},
      {900, 900'000'000'000},
      {18446744073.709553, std::numeric_limits<std::uint64_t>::max()},
      {1e20, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(Gate::timeoutNanoseconds(c.seconds), c.nanoseconds) << c.seconds;
}

TEST(OAuthSessionContinuationTest, AnEnormousTimeOutNeverFires) {
  VirtualExecutor main;
  GateCall call(main, true, 1e20);
  main.runUntilIdle();
  main.advance(std::chrono::hours(24 * 365 * 50));
  EXPECT_FALSE(call.isDone());
  call.complete("tavrin://auth/callback");
  main.runUntilIdle();
  EXPECT_EQ(call.events.back(), "value tavrin://auth/callback");
}

}  // namespace
}  // namespace tavrin::backend
