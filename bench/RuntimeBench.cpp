// Post-and-run throughput of the main loop and of a serial queue on the background pool: how
// many small jobs per second each can take from other threads and run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <thread>

#include "runtime/EventLoop.h"
#include "runtime/SerialQueue.h"
#include "runtime/ThreadPool.h"

namespace tavrin::runtime {
namespace {

constexpr int kJobsPerIteration = 10'000;

// Posts from the loop's own thread, then runs them: the cost of one turn of the loop per job.
void BM_EventLoopPostAndRun(benchmark::State& state) {
  EventLoop loop;
  long long ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < kJobsPerIteration; ++i) loop.post([&ran] { ++ran; });
    loop.runPending();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
}
BENCHMARK(BM_EventLoopPostAndRun);

// Another thread posts while the loop runs, as the background and the hotkey thread do.
void BM_EventLoopCrossThreadPostAndRun(benchmark::State& state) {
  EventLoop loop;
  std::thread runner([&] { loop.run(); });
  for (auto _ : state) {
    std::promise<void> done;
    int ran = 0;
    for (int i = 0; i < kJobsPerIteration; ++i) {
      loop.post([&ran, &done] {
        if (++ran == kJobsPerIteration) done.set_value();
      });
    }
    done.get_future().wait();
  }
  loop.stop();
  runner.join();
  state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
}
BENCHMARK(BM_EventLoopCrossThreadPostAndRun)->UseRealTime();

void BM_SerialQueuePostAndRun(benchmark::State& state) {
  ThreadPool pool(static_cast<std::size_t>(state.range(0)));
  SerialQueue queue(pool);
  for (auto _ : state) {
    std::promise<void> done;
    int ran = 0;  // only touched on the queue
    for (int i = 0; i < kJobsPerIteration; ++i) {
      queue.post([&ran, &done] {
        if (++ran == kJobsPerIteration) done.set_value();
      });
    }
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
}
BENCHMARK(BM_SerialQueuePostAndRun)->Arg(1)->Arg(4)->UseRealTime();

void BM_SerialQueueSync(benchmark::State& state) {
  ThreadPool pool(2);
  SerialQueue queue(pool);
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(queue.sync([&value] { return ++value; }));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialQueueSync);

}  // namespace
}  // namespace tavrin::runtime
