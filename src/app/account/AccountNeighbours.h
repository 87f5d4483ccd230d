#pragma once
// What the account asks of the flows around it: the installation's identifier it names the
// device with, the library synchronisation and the assistant-instruction load a signed-in
// session starts, and the clean-up of both at a sign-out. Main executor only.

#include <string>
#include <string_view>

namespace tavrin::app {

class AppState;

class AccountNeighbours {
 public:
  virtual ~AccountNeighbours() = default;
  virtual std::string installationID() const = 0;
  // A session was applied signed in, online, with synchronisation on.
  virtual void startAssetSync(std::string_view reason) = 0;
  // A session was applied signed in and online.
  virtual void startAssistantInstructionsLoad(std::string_view reason) = 0;
  // A sign-out began (before its first suspension): the synchronisation stops and forgets its
  // state, and unsaved assistant instructions are dropped.
  virtual void accountSignOutStarted() = 0;
};

// The app state's own flows.
class AppStateAccountNeighbours final : public AccountNeighbours {
 public:
  explicit AppStateAccountNeighbours(AppState& state) : state_(state) {}
  std::string installationID() const override;
  void startAssetSync(std::string_view reason) override;
  void startAssistantInstructionsLoad(std::string_view reason) override;
  void accountSignOutStarted() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
