#pragma once
// What the AI formatting section of the settings page shows, without Qt: the AI formatting
// switch, the choice between Tavrin Cloud, Tavrin Local and a provider of the user's own; for
// Tavrin Local its state (set-up confirmation, download, start, ready, failure) with the one
// action that moves it on, or what this computer lacks for it; for an own provider its
// provider, base URL, model, API key and a test request. Without an account service Tavrin
// Cloud cannot format anything: it is not shown as the choice, and a line says why. The view is a pure
// function of its inputs; the controller gathers them from the app state, runs the section's actions there
// and reports every change. Main executor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"

#include "backend/TavrinCloudFormatting.h"
#include "formatting/LLMProviderStore.h"
#include "formatting/WendleLocalInstallState.h"
#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalLifecycle.h"

namespace tavrin::ui::settings {

// `none`: Tavrin Cloud is the stored mode, but this build has no account service for it.
enum class FormattingChoice { cloud, local, ownProvider, none };

// What moves Tavrin Local on: a set-up (download, verify, start; also an update or a
// repair) or a start of the installed model.
enum class LocalFormatterAction { none, setUp, start };

struct AIFormattingInputs {
  bool formattingEnabled = true;
  backend::FormattingMode mode = backend::FormattingMode::cloud;
  // The section picked Tavrin Local; the mode changes once it is usable.
  bool localPicked = false;
  formatting::ManagedLocalLifecycleState lifecycle = formatting::ManagedLocalLifecycleState::notInstalled;
  std::optional<formatting::ManagedLocalDegradedReason> degradedReason;
  formatting::WendleLocalInstallState installState;
  // The size of the model a set-up downloads.
  std::int64_t modelBytes = 0;
  // An action of the section is running.
  bool busy = false;
  // What this computer lacks before Tavrin Local can be set up or started, and the
  // application configuration file where a model host is named.
  formatting::ManagedLocalCoordinator::MissingParts localMissing;
  std::string configFilePath;
  // An account service is configured, without which Tavrin Cloud cannot format anything.
  bool cloudAvailable = true;
  // The section picked an own provider, or one formats the dictations.
  bool ownPicked = false;
  std::optional<formatting::LLMProvider> ownProvider;
  std::string ownBaseURL;
  std::string ownModel;
  foundation::CredentialState ownKey = foundation::CredentialState::missing();
  bool ownKeyNeeded = true;
  // What the own provider still lacks before it formats anything.
  std::optional<std::string> ownSetupGap;
  // The base URL is plain http to another computer, and whether the user allowed that.
  bool ownURLUnencrypted = false;
  bool ownPlainHTTPAllowed = false;
  // Why the last key could not be saved.
  std::optional<std::string> keySaveError;
  bool testRunning = false;
  // The provider's answer to the test request, or what went wrong.
  std::optional<std::string> testResult;
};

struct AIFormattingView {
  bool formattingEnabled = true;
  FormattingChoice choice = FormattingChoice::cloud;
  // Tavrin Local's line and detail, while it is the choice.
  std::string localStatus;
  std::optional<std::string> localDetail;
  LocalFormatterAction action = LocalFormatterAction::none;
  std::string actionTitle;
  bool actionEnabled = false;
  // Tavrin Local cannot run: the section offers Tavrin Cloud instead, where it can work.
  bool offersCloudFallback = false;
  // Why Tavrin Cloud, the stored mode, is not the choice.
  std::string cloudUnavailableNotice;
  // The own provider's fields, while it is the choice.
  std::optional<formatting::LLMProvider> ownProvider;
  bool showsBaseURL = false;
  std::string baseURL;
  std::string model;
  bool showsAPIKey = false;
  std::string apiKeyStatus;
  // Dictations go unformatted until the own provider is set up: what is missing.
  std::string setupNotice;
  // Said before anything is sent to a plain http address on another computer, with the
  // user's choice to send there anyway.
  std::string plainHTTPWarning;
  bool showsPlainHTTPChoice = false;
  bool plainHTTPAllowed = false;
  bool testEnabled = false;
  std::string testResult;
  bool operator==(const AIFormattingView&) const = default;
};

AIFormattingView aiFormattingView(const AIFormattingInputs& inputs);

// The user-facing description of why Tavrin Local is not what it should be.
std::string localFormatterReasonText(formatting::ManagedLocalDegradedReason reason);

class AIFormattingController {
 public:
  // `onChange` runs after every change of what the view shows.
  AIFormattingController(app::AppState& appState, std::function<void()> onChange);
  AIFormattingController(const AIFormattingController&) = delete;
  AIFormattingController& operator=(const AIFormattingController&) = delete;

  AIFormattingInputs inputs() const;
  AIFormattingView view() const { return aiFormattingView(inputs()); }

  void setFormattingEnabled(bool enabled);
  // Tavrin Cloud at once; Tavrin Local starts its installed model, or asks to confirm the
  // first download when none is installed.
  void choose(FormattingChoice choice);
  // The action the view offers now.
  void runAction();
  void fallBackToCloud();

  // The own provider's fields: each change is stored at once.
  void chooseOwnProvider(formatting::LLMProvider provider);
  void setOwnBaseURL(const std::string& url);
  void setOwnModel(const std::string& model);
  // Allows (or stops) sending to the own provider's plain http address on another computer.
  void setPlainHTTPAllowed(bool allowed);
  // Stores the key in the keyring; a refusal is shown, not thrown.
  void saveOwnAPIKey(const std::string& key);
  // Sends one short dictation to the provider and shows its answer or its error.
  void testOwnProvider();

 private:
  void startLocalAction(bool setUp, std::string source);
  void editOwnConfig(const std::function<void(formatting::LLMProviderStore::ProviderConfig&)>& change);
  void finishOwnTest(std::string result);
  void finishLocalAction(bool usable);
  void changed() const;
  friend runtime::Task<> runAIFormattingPaneAction(std::weak_ptr<app::AppState>,
                                                   std::weak_ptr<AIFormattingController*>, bool, std::string);
  friend runtime::Task<> runOwnProviderTest(std::weak_ptr<app::AppState>,
                                            std::weak_ptr<AIFormattingController*>);

  app::AppState& appState_;
  std::function<void()> onChange_;
  bool localPicked_ = false;
  bool busy_ = false;
  bool ownPicked_ = false;
  std::optional<std::string> keySaveError_;
  bool testRunning_ = false;
  std::optional<std::string> testResult_;
  runtime::Subscription keyChanges_;
  std::vector<runtime::Subscription> subscriptions_;
  // A running action holds this weakly: it reports nothing once the section is gone.
  std::shared_ptr<AIFormattingController*> self_;
};

}  // namespace tavrin::ui::settings
