#pragma once
// Ask screenshots for tests: the window lookup answers what the test set, and each capture
// takes the next scripted reply (a screenshot or none, after a delay on the executor's
// clock); with no reply left a capture yields none at once. Test code only; main thread.

#include <deque>
#include <utility>
#include <vector>

#include "app/ask/AskScreenshotting.h"
#include "runtime/Sleep.h"

namespace tavrin::app::testing {

class FakeAskScreenshots final : public AskScreenshotting {
 public:
  struct Reply {
    std::optional<cleanup::DictationContextScreenshot> screenshot;
    runtime::Duration delay{};
  };

  std::optional<cleanup::DictationContextScreenshotTarget> frontmostWindowInfo(
      const std::optional<insertion::ActiveWindow>& application,
      const std::optional<std::string>& windowTitle) override {
    lookups.emplace_back(application, windowTitle);
    return lookupAnswer;
  }

  runtime::Task<std::optional<cleanup::DictationContextScreenshot>> capture(
      cleanup::DictationContextScreenshotTarget target) override {
    captured.push_back(target);
    Reply reply;
    if (!replies.empty()) {
      reply = std::move(replies.front());
      replies.pop_front();
    }
    if (reply.delay > runtime::Duration::zero()) co_await runtime::sleep(reply.delay);
    co_return reply.screenshot;
  }

  std::optional<cleanup::DictationContextScreenshotTarget> lookupAnswer;
  std::vector<std::pair<std::optional<insertion::ActiveWindow>, std::optional<std::string>>> lookups;
  std::deque<Reply> replies;
  std::vector<cleanup::DictationContextScreenshotTarget> captured;
};

}  // namespace tavrin::app::testing
