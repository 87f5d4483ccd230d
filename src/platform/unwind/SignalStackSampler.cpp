#define UNW_LOCAL_ONLY
#include "platform/unwind/SignalStackSampler.h"

#include <dlfcn.h>
#include <libunwind.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin::shortcuts {

namespace {

// Written by the signal handler of the sampled thread, read by the sampler after it finished.
struct SampleBuffer {
  std::array<std::uintptr_t, SignalStackSampler::kAddressCapacity> addresses{};
  std::atomic<int> count{0};
  // 0 idle, 1 requested, 2 written; a request abandoned by the waiter stays 1 until written.
  std::atomic<int> state{0};
};

SampleBuffer gBuffer;
std::mutex gTargetMutex;
std::optional<pthread_t> gTarget;  // guarded by gTargetMutex
int gSignal = 0;

void onSampleSignal(int, siginfo_t*, void*) {
  if (gBuffer.state.load(std::memory_order_acquire) != 1) return;
  const int savedErrno = errno;
  unw_context_t context;
  unw_cursor_t cursor;
  int count = 0;
  bool interrupted = false;
  if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
    while (count < SignalStackSampler::kAddressCapacity && unw_step(&cursor) > 0) {
      unw_word_t ip = 0;
      if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0) break;
      // The frames walked before the signal frame are the handler's own (a sanitizer runtime
      // that delivers signals itself leaves no signal frame; its frames then stay).
      if (!interrupted && unw_is_signal_frame(&cursor) > 0) {
        count = 0;
        interrupted = true;
      }
      gBuffer.addresses[static_cast<std::size_t>(count++)] = static_cast<std::uintptr_t>(ip);
    }
  }
  gBuffer.count.store(count, std::memory_order_relaxed);
  gBuffer.state.store(2, std::memory_order_release);
  errno = savedErrno;
}

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    gSignal = SIGRTMIN + 5;
    struct sigaction action {};
    action.sa_sigaction = onSampleSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(gSignal, &action, nullptr);
  });
}

std::string fileName(const char* path) {
  if (path == nullptr) return "?";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

SignalStackSampler::SignalStackSampler() { installHandler(); }

void SignalStackSampler::registerMainThread() {
  std::lock_guard lock(gTargetMutex);
  gTarget = pthread_self();
}

std::vector<std::string> symbolicateFrames(const std::uintptr_t* addresses, int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uintptr_t address = addresses[i];
    Dl_info info{};
    if (address != 0 && dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname != nullptr) {
      const auto offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
      lines.push_back(std::to_string(i) + " " + fileName(info.dli_fname) + " " + info.dli_sname + " + " +
                      std::to_string(offset));
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "%d 0x%llx", i, static_cast<unsigned long long>(address));
      lines.emplace_back(text);
    }
  }
  return lines;
}

std::vector<std::string> shapeBacktrace(std::vector<std::string> lines, int addressCount, int capacity,
                                        int maxFrames) {
  if (addressCount == capacity) {
    lines.push_back("… walk capped at " + std::to_string(addressCount) + " frames; root not reached …");
  }
  const int total = static_cast<int>(lines.size());
  if (total <= maxFrames) return lines;
  const int head = std::min(total, 32);
  const int tail = maxFrames - 32;
  std::vector<std::string> shaped(lines.begin(), lines.begin() + head);
  shaped.push_back("… " + std::to_string(total - maxFrames) + " frames elided …");
  shaped.insert(shaped.end(), lines.end() - tail, lines.end());
  return shaped;
}

std::vector<std::string> SignalStackSampler::captureMainThreadBacktrace(int maxFrames) {
  std::optional<pthread_t> target;
  {
    std::lock_guard lock(gTargetMutex);
    target = gTarget;
  }
  if (!target || pthread_equal(*target, pthread_self())) return {};
  // A sample whose handler has not run yet keeps the buffer until it has.
  int state = gBuffer.state.load(std::memory_order_acquire);
  if (state == 1 || !gBuffer.state.compare_exchange_strong(state, 1)) return {};
  if (pthread_kill(*target, gSignal) != 0) {
    gBuffer.state.store(0);
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + kHandlerWait;
  while (gBuffer.state.load(std::memory_order_acquire) != 2) {
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  const int count = gBuffer.count.load(std::memory_order_relaxed);
  std::vector<std::uintptr_t> addresses(gBuffer.addresses.begin(), gBuffer.addresses.begin() + count);
  gBuffer.state.store(0, std::memory_order_release);
  if (count == 0) return {};
  return shapeBacktrace(symbolicateFrames(addresses.data(), count), count, kAddressCapacity, maxFrames);
}

}  // namespace tavrin::shortcuts
