#pragma once
// What onboarding asks of the concerns around it: whether the account step is owed and its
// notice, whether the set-up access is complete, the speech model's status when onboarding
// completes, and the bootstrap that arms dictation. The app state implements it
// (AppStateOnboardingNeighbours); tests may script it. Main executor only.

#include <optional>
#include <string>

namespace tavrin::app {

class OnboardingNeighbours {
 public:
  virtual ~OnboardingNeighbours() = default;
  // A backend is configured and no account is signed in.
  virtual bool needsAccountSignIn() const = 0;
  virtual void showAccountNotice(std::string message) = 0;
  // The account (with a backend) and both permissions.
  virtual bool hasRequiredSetupAccess() const = 0;
  // The speech model's status summary while it has not finished warming; none once ready.
  virtual std::optional<std::string> pendingSpeechModelStatus() const = 0;
  // Arms dictation: the key listener, the periodic checks and the pill.
  virtual void bootstrap() = 0;
  virtual bool isRunningForPreviews() const = 0;
};

class AppState;

// The app state's own concerns, read and told through the app state.
class AppStateOnboardingNeighbours final : public OnboardingNeighbours {
 public:
  explicit AppStateOnboardingNeighbours(AppState& state) : state_(state) {}
  bool needsAccountSignIn() const override;
  void showAccountNotice(std::string message) override;
  bool hasRequiredSetupAccess() const override;
  std::optional<std::string> pendingSpeechModelStatus() const override;
  void bootstrap() override;
  bool isRunningForPreviews() const override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
