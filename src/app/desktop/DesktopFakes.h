#pragma once
// In-memory stand-ins for the desktop seams, with switches for the failure paths. Test
// code only; main executor.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::app {

class FakePillWindow final : public PillWindow {
 public:
  void orderFront() override {
    ++frontCount;
    onScreen = true;
  }
  void orderOut() override {
    ++outCount;
    onScreen = false;
  }
  bool isKeyWindow() const override { return keyWindow; }
  void activateForReview() override {
    ++reviewActivations;
    keyWindow = becomesKey;
  }
  void pinToScreenUnderMouse() override { placements.push_back("pin"); }
  void positionOnScreen() override { placements.push_back("position"); }
  int frontCount = 0;
  // "pin" and "position", in the order asked.
  std::vector<std::string> placements;
  int outCount = 0;
  bool onScreen = false;
  bool keyWindow = false;
  int reviewActivations = 0;
  // Whether a review activation makes it the key window (a window manager may refuse).
  bool becomesKey = true;
};

class FakeSetupWindow final : public SetupWindow {
 public:
  FakeSetupWindow(SetupWindowKind kind, std::function<void()> onWillClose)
      : kind_(kind), onWillClose_(std::move(onWillClose)) {}
  SetupWindowKind kind() const override { return kind_; }
  bool isVisible() const override { return visible; }
  void orderFront() override { ++frontCount; }
  void close() override {
    if (!visible) return;
    visible = false;
    if (onWillClose_) onWillClose_();
  }
  bool visible = true;
  int frontCount = 0;

 private:
  SetupWindowKind kind_;
  std::function<void()> onWillClose_;
};

class FakeAppWindows final : public AppWindows {
 public:
  bool hasSetupWindow() const override {
    for (const auto& window : setupWindows)
      if (window->visible) return true;
    return setupWindowOpen;
  }
  std::shared_ptr<SetupWindow> presentSetupWindow(SetupWindowKind kind,
                                                  std::function<void()> onWillClose) override {
    setupWindows.push_back(std::make_shared<FakeSetupWindow>(kind, std::move(onWillClose)));
    return setupWindows.back();
  }
  std::shared_ptr<PillWindow> makePillWindow(std::function<void()> onReviewInteractionRequested) override {
    ++pillWindowsMade;
    onPillReviewRequested = std::move(onReviewInteractionRequested);
    return pillWindow;
  }
  std::shared_ptr<FakePillWindow> pillWindow = std::make_shared<FakePillWindow>();
  int pillWindowsMade = 0;
  std::function<void()> onPillReviewRequested;
  // Every set-up window presented, in order.
  std::vector<std::shared_ptr<FakeSetupWindow>> setupWindows;
  void applyAppearance(std::optional<ThemePreference> explicitAppearance) override {
    ++appearanceApplications;
    appearance = explicitAppearance;
  }
  void openDashboard() override { ++dashboardOpened; }
  void openSettings(AISettingsFocusTarget focus) override { settingsOpened.push_back(focus); }
  void revealFile(const std::filesystem::path& file) override { revealed.push_back(file); }
  bool setupWindowOpen = false;
  int appearanceApplications = 0;
  std::optional<ThemePreference> appearance;
  int dashboardOpened = 0;
  std::vector<AISettingsFocusTarget> settingsOpened;
  std::vector<std::filesystem::path> revealed;
};

class FakeApplicationActivity final : public ApplicationActivity {
 public:
  bool isActive() const override { return active; }
  void activate() override { active = true; }
  std::vector<WindowListing> windows() const override { return windowList; }
  void relaunch() override {
    if (relaunchFailure) throw std::runtime_error(*relaunchFailure);
    ++relaunches;
  }
  std::optional<std::string> relaunchFailure;
  int relaunches = 0;
  bool active = false;
  std::vector<WindowListing> windowList;
};

class FakeAccessibilityTrust final : public AccessibilityTrust {
 public:
  bool isProcessTrusted() const override { return trusted; }
  std::string refusalReason() const override { return trusted ? std::string() : refusal; }
  bool trusted = true;
  std::string refusal;
};

class FakeScreenCapturePermission final : public ScreenCapturePermissionProviding {
 public:
  bool preflight() const override { return granted; }
  bool granted = false;
};

class FakeSystemSettings final : public SystemSettingsOpening {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return opens;
  }
  bool opens = true;
  std::vector<std::string> opened;
};

class FakeLoginItem final : public LoginItem {
 public:
  Status status() const override { return current; }
  void registerItem() override {
    ++registerCalls;
    if (failWith) throw LoginItemError(*failWith);
    current = Status::enabled;
  }
  void unregisterItem() override {
    ++unregisterCalls;
    if (failWith) throw LoginItemError(*failWith);
    current = Status::notRegistered;
  }
  void openSystemSettingsLoginItems() override { ++settingsOpened; }
  Status current = Status::notRegistered;
  std::optional<std::string> failWith;
  int registerCalls = 0;
  int unregisterCalls = 0;
  int settingsOpened = 0;
};

// Delivers each moment when a test calls it; counts the sleeps the system was let go of.
class FakeSystemPowerEvents final : public SystemPowerEvents {
 public:
  runtime::Subscription observeWillSleep(std::function<void(std::function<void()>)> handler) override {
    return keep(willSleep_, [handler = std::move(handler), this] { handler([this] { ++sleepsReleased; }); });
  }
  runtime::Subscription observeDidWake(std::function<void()> handler) override {
    return keep(didWake_, std::move(handler));
  }
  runtime::Subscription observeScreensDidWake(std::function<void()> handler) override {
    return keep(screensDidWake_, std::move(handler));
  }
  runtime::Subscription observeScreenUnlocked(std::function<void()> handler) override {
    return keep(screenUnlocked_, std::move(handler));
  }
  void willSleep() { fire(*willSleep_); }
  void didWake() { fire(*didWake_); }
  void screensDidWake() { fire(*screensDidWake_); }
  void screenUnlocked() { fire(*screenUnlocked_); }
  int subscriptions = 0;
  int sleepsReleased = 0;

 private:
  using Handlers = std::vector<std::shared_ptr<std::function<void()>>>;
  // Subscriptions may outlive the fake: they hold their list weakly.
  runtime::Subscription keep(const std::shared_ptr<Handlers>& list, std::function<void()> handler) {
    ++subscriptions;
    auto kept = std::make_shared<std::function<void()>>(std::move(handler));
    list->push_back(kept);
    return runtime::Subscription([weak = std::weak_ptr(list), kept] {
      if (auto held = weak.lock()) std::erase(*held, kept);
    });
  }
  static void fire(const Handlers& list) {
    for (const auto& handler : Handlers(list)) (*handler)();
  }
  std::shared_ptr<Handlers> willSleep_ = std::make_shared<Handlers>();
  std::shared_ptr<Handlers> didWake_ = std::make_shared<Handlers>();
  std::shared_ptr<Handlers> screensDidWake_ = std::make_shared<Handlers>();
  std::shared_ptr<Handlers> screenUnlocked_ = std::make_shared<Handlers>();
};

}  // namespace tavrin::app
