#include "foundation/AppActivationPolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::foundation {
namespace {

using Policy = AppActivationPolicy::Policy;

class FakeWindow final : public AppActivationPolicy::Window {
 public:
  int observers = 0;
  Removal observeWillClose(std::function<void()> onWillClose) override {
    ++observers;
    onClose_ = std::move(onWillClose);
    return [this] {
      --observers;
      onClose_ = nullptr;
    };
  }
  void close() {
    if (auto handler = onClose_) handler();
  }

 private:
  std::function<void()> onClose_;
};

class AppActivationPolicyTest : public testing::Test {
 protected:
  std::vector<Policy> applied;
  AppActivationPolicy policy{[this](Policy p) { applied.push_back(p); }};
};

TEST_F(AppActivationPolicyTest, RegisteringTwiceInstallsOneObserver) {
  FakeWindow window;
  policy.registerWindow(window);
  policy.registerWindow(window);
  EXPECT_EQ(window.observers, 1);
  window.close();
  EXPECT_EQ(window.observers, 0);
  EXPECT_EQ(applied, (std::vector<Policy>{Policy::regular, Policy::accessory}));
}

TEST_F(AppActivationPolicyTest, StaysRegularWhileAnyTrackedWindowIsOpen) {
  FakeWindow first, second;
  policy.registerWindow(first);
  policy.registerWindow(second);
  first.close();
  EXPECT_EQ(applied.back(), Policy::regular);
  EXPECT_EQ(policy.trackedWindowCount(), 1u);
  second.close();
  EXPECT_EQ(applied.back(), Policy::accessory);
  first.close();  // no longer tracked: nothing happens
  EXPECT_EQ(applied.size(), 4u);
}

}  // namespace
}  // namespace tavrin::foundation
