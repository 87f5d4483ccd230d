#pragma once
// What the AI formatting section of the settings page shows, without Qt: the AI formatting
// switch, the choice between Tavrin Cloud and Tavrin Local, and for Tavrin Local its state
// (set-up confirmation, download, start, ready, failure) with the one action that moves it
// on. The view is a pure function of its inputs; the controller gathers them from the app
// state, runs the section's actions there and reports every change. Main executor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"

#include "backend/TavrinCloudFormatting.h"
#include "formatting/WendleLocalInstallState.h"
#include "formatting/local/ManagedLocalLifecycle.h"

namespace tavrin::ui::settings {

enum class FormattingChoice { cloud, local };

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
  // Tavrin Local cannot run: the section offers Tavrin Cloud instead.
  bool offersCloudFallback = false;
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

 private:
  void startLocalAction(bool setUp, std::string source);
  void finishLocalAction(bool usable);
  void changed() const;
  friend runtime::Task<> runAIFormattingPaneAction(std::weak_ptr<app::AppState>,
                                                   std::weak_ptr<AIFormattingController*>, bool, std::string);

  app::AppState& appState_;
  std::function<void()> onChange_;
  bool localPicked_ = false;
  bool busy_ = false;
  std::vector<runtime::Subscription> subscriptions_;
  // A running action holds this weakly: it reports nothing once the section is gone.
  std::shared_ptr<AIFormattingController*> self_;
};

}  // namespace tavrin::ui::settings
