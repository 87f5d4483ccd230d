#include "runtime/AsyncStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::runtime {
namespace {

using namespace std::chrono_literals;

struct Consumed {
  std::vector<int> values;
  std::string end;  // "finished", the failure's message or "cancelled"
};

Task<> consume(AsyncStream<int>& stream, Consumed& out, int stopAfter = -1) {
  try {
    for (;;) {
      if (static_cast<int>(out.values.size()) == stopAfter) co_return;
      auto next = stream.next();
      const std::optional<int> value = co_await next;
      if (!value) break;
      out.values.push_back(*value);
    }
    out.end = "finished";
  } catch (const CancellationError&) {
    out.end = "cancelled";
  } catch (const std::exception& e) {
    out.end = e.what();
  }
}

TEST(AsyncStreamTest, DeliversBufferedValuesInOrderThenTheEnd) {
  struct Case {
    const char* name;
    bool fail;
    const char* expectedEnd;
    StreamTermination expectedTermination;
  };
  const Case cases[] = {{"finish", false, "finished", StreamTermination::finished},
                        {"fail", true, "device lost", StreamTermination::failed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualExecutor executor;
    auto [stream, producer] = AsyncStream<int>::make();
    std::vector<StreamTermination> terminations;
    producer.onTermination([&](StreamTermination how) { terminations.push_back(how); });
    producer.yield(1);  // before the consumer starts
    Consumed out;
    spawn(executor, [&]() -> Task<> { co_await consume(stream, out); });
    executor.runUntilIdle();
    producer.yield(2);
    producer.yield(3);
    if (c.fail) {
      producer.fail(std::make_exception_ptr(std::runtime_error("device lost")));
    } else {
      producer.finish();
    }
    EXPECT_FALSE(producer.yield(4));
    executor.runUntilIdle();
    EXPECT_EQ(out.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(out.end, c.expectedEnd);
    EXPECT_EQ(terminations, (std::vector<StreamTermination>{c.expectedTermination}));
  }
}

TEST(AsyncStreamTest, AConsumerThatStopsEarlyEndsTheStreamForProducers) {
  VirtualExecutor executor;
  std::optional<StreamTermination> termination;
  auto continuation = [&] {
    auto [stream, producer] = AsyncStream<int>::make();
    producer.onTermination([&](StreamTermination how) { termination = how; });
    Consumed out;
    for (int i = 0; i < 5; ++i) producer.yield(i);
    spawn(executor, [&, stream = std::make_shared<AsyncStream<int>>(std::move(stream))]() -> Task<> {
      co_await consume(*stream, out, 2);
    });
    executor.runUntilIdle();  // the task ends and drops the stream
    EXPECT_EQ(out.values, (std::vector<int>{0, 1}));
    return producer;
  }();
  EXPECT_EQ(termination, StreamTermination::cancelled);
  EXPECT_TRUE(continuation.isTerminated());
  EXPECT_FALSE(continuation.yield(9));
}

TEST(AsyncStreamTest, CancellingAWaitingConsumerWakesItWithCancellation) {
  VirtualExecutor executor;
  auto [stream, producer] = AsyncStream<int>::make();
  Consumed out;
  auto handle = spawn(executor, [&]() -> Task<> { co_await consume(stream, out); });
  executor.runUntilIdle();
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(out.end, "cancelled");
  EXPECT_FALSE(producer.isTerminated());  // the stream lives as long as its owner keeps it
}

TEST(AsyncStreamTest, ANewSubscriptionReplacesTheProducerOfTheOldOne) {
  // A progress source hands each subscriber a fresh stream and finishes the previous one.
  struct ProgressSource {
    AsyncStream<int> subscribe() {
      if (current) current->finish();
      auto [stream, producer] = AsyncStream<int>::make();
      current = producer;
      return std::move(stream);
    }
    std::optional<AsyncStream<int>::Continuation> current;
  } source;

  VirtualExecutor executor;
  AsyncStream<int> first = source.subscribe();
  Consumed firstOut, secondOut;
  spawn(executor, [&]() -> Task<> { co_await consume(first, firstOut); });
  source.current->yield(10);
  executor.runUntilIdle();
  AsyncStream<int> second = source.subscribe();
  spawn(executor, [&]() -> Task<> { co_await consume(second, secondOut); });
  source.current->yield(20);
  executor.runUntilIdle();
  EXPECT_EQ(firstOut.values, (std::vector<int>{10}));
  EXPECT_EQ(firstOut.end, "finished");
  EXPECT_EQ(secondOut.values, (std::vector<int>{20}));
  EXPECT_EQ(secondOut.end, "");
  source.current.reset();  // the last producer going away finishes the stream
  executor.runUntilIdle();
  EXPECT_EQ(secondOut.end, "finished");
}

TEST(AsyncStreamTest, AHookSetAfterTheEndRunsAtOnce) {
  auto [stream, producer] = AsyncStream<int>::make();
  producer.finish();
  std::optional<StreamTermination> termination;
  producer.onTermination([&](StreamTermination how) { termination = how; });
  EXPECT_EQ(termination, StreamTermination::finished);
}

}  // namespace
}  // namespace tavrin::runtime
