#include "platform/unwind/SignalStackSampler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

// Exported (the test binary is linked with its symbols exported), so the loader can name it.
extern "C" [[gnu::noinline]] void tavrinSamplerTestSpin(std::atomic<bool>* spinning,
                                                        const std::atomic<bool>* stop) {
  spinning->store(true);
  while (!stop->load()) sched_yield();
}

namespace tavrin::shortcuts {
namespace {

std::vector<std::string> numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(std::to_string(i));
  return lines;
}

TEST(SignalStackSamplerTest, LongStacksKeepBothEnds) {
  auto shaped = shapeBacktrace(numbered(200), 200, 512, 96);
  ASSERT_EQ(shaped.size(), 97u);
  EXPECT_EQ(shaped[31], "31");
  EXPECT_EQ(shaped[32], "… 104 frames elided …");
  EXPECT_EQ(shaped[33], "136");
  EXPECT_EQ(shaped.back(), "199");

  EXPECT_EQ(shapeBacktrace(numbered(96), 96, 512, 96).size(), 96u);

  auto capped = shapeBacktrace(numbered(512), 512, 512, 96);
  ASSERT_EQ(capped.size(), 97u);
  EXPECT_EQ(capped[32], "… 417 frames elided …");
  EXPECT_EQ(capped.back(), "… walk capped at 512 frames; root not reached …");
}

TEST(SignalStackSamplerTest, FramesAreNamedByTheLoader) {
  const std::uintptr_t addresses[] = {0, reinterpret_cast<std::uintptr_t>(&pthread_self) + 3};
  auto lines = symbolicateFrames(addresses, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0 0x0");
  EXPECT_EQ(lines[1], "1 libc.so.6 pthread_self + 3");
}

TEST(SignalStackSamplerTest, SamplesTheRegisteredThread) {
  std::atomic<bool> registered{false};
  std::atomic<bool> stop{false};
  SignalStackSampler sampler;
  EXPECT_TRUE(sampler.captureMainThreadBacktrace(96).empty());
  std::thread target([&] {
    sampler.registerMainThread();
    tavrinSamplerTestSpin(&registered, &stop);
  });
  while (!registered.load()) std::this_thread::yield();
  auto lines = sampler.captureMainThreadBacktrace(96);
  stop = true;
  target.join();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("0 ", 0), 0u);
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  EXPECT_NE(all.find(" shortcuts_tests tavrinSamplerTestSpin + "), std::string::npos) << all;
}

}  // namespace
}  // namespace tavrin::shortcuts
