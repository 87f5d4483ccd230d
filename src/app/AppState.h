#pragma once
// The app's composition root: it owns every long-lived service, publishes what the
// views show and runs the flows of dictation, Ask and the account. Main executor only.
//
// Its nested value types live in src/app/state/ and its member functions in files
// grouped by concern (settings/, account/, ...); this header ties them together.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/AppStateEnums.h"
#include "app/state/HotkeyProtectionState.h"
#include "app/state/ModelWarmupStatus.h"
#include "app/state/PillErrorState.h"
#include "app/state/TavrinAccountResumeHint.h"
#include "app/state/TransientPillState.h"
#include "backend/TavrinSyncReconcileRequest.h"
#include "foundation/RandomSource.h"
#include "foundation/UserDefaults.h"

namespace tavrin::app {

class AppState {
 public:
  using State = app::State;
  using PillErrorState = app::PillErrorState;
  using PillErrorAction = app::PillErrorAction;
  using TransientPillState = app::TransientPillState;
  using PermissionWarning = app::PermissionWarning;
  using StartupBlockReason = app::StartupBlockReason;
  using CommandFailureReason = app::CommandFailureReason;
  using RecordingGateFailure = app::RecordingGateFailure;
  using HotkeyProtectionState = app::HotkeyProtectionState;
  using ModelWarmupStatus = app::ModelWarmupStatus;
  using ModelWarmupProgress = app::ModelWarmupProgress;
  using ModelWarmupFailureReason = app::ModelWarmupFailureReason;
  using CommandModeAvailability = app::CommandModeAvailability;
  using AISettingsFocusTarget = app::AISettingsFocusTarget;
  using CaptureRouteResolutionError = app::CaptureRouteResolutionError;
  using RecordingMode = app::RecordingMode;
  using RecordingStartupState = app::RecordingStartupState;
  using RecordingDestination = app::RecordingDestination;
  using AssistantInstructionSlot = app::AssistantInstructionSlot;
  using VADWarmupStatus = app::VADWarmupStatus;
  using AudioPreflightStatus = app::AudioPreflightStatus;
  using ScreenContextAccessStatus = app::ScreenContextAccessStatus;
  using TavrinAccountStatus = app::TavrinAccountStatus;
  using TavrinSyncStatus = app::TavrinSyncStatus;
  using TavrinSignInInterruption = app::TavrinSignInInterruption;
  using CommandModeModelSource = app::CommandModeModelSource;

  static constexpr std::string_view kInstallationIDKey = "tavrinInstallationID";

  // The stored installation identifier, unchanged; a missing or blank one is replaced by
  // a new lower-case UUID, which is stored.
  static std::string loadOrCreateInstallationID(foundation::UserDefaults& defaults,
                                                foundation::RandomSource& random);
  // True exactly when XCODE_RUNNING_FOR_PREVIEWS is "1".
  static bool isRunningForPreviews();

  // What a failed sign-in attempt reports: nothing for a task cancellation.
  static std::optional<TavrinSignInInterruption> classifySignInError(std::exception_ptr error);
  static std::string signInErrorMessage(std::exception_ptr error);
  // An unauthorized backend answer, after which the session is refreshed and the call
  // repeated once.
  static bool isUnauthorizedAPIError(std::exception_ptr error);
  // Scheme, host and path match; query, fragment, port and user parts do not count.
  static bool callbackURLMatches(std::string_view url, std::string_view expected);
  static std::optional<std::size_t> vocabularyDeleteIndex(
      const std::vector<backend::TavrinSyncedVocabularyDelete>& deletes, std::string_view id);
};

}  // namespace tavrin::app
