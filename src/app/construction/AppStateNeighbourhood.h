#pragma once
// What the app state lends its concern objects: one adapter each, which forwards to the app
// state and to the other objects. The app state builds each just before the object that uses it
// and keeps them all until every object is gone.

#include <memory>

#include "app/account/AccountNeighbours.h"
#include "app/ask/AskAccount.h"
#include "app/ask/AskNeighbours.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEventsNeighbours.h"
#include "app/pill/PillNeighbours.h"
#include "app/session/CaptureSessionNeighbours.h"
#include "app/session/RecordingBackupsNeighbours.h"
#include "app/session/ShortcutPressNeighbours.h"
#include "app/shortcuts/ShortcutsNeighbours.h"
#include "app/startup/OnboardingNeighbours.h"
#include "app/startup/PermissionsNeighbours.h"
#include "app/wiring/AppStateAudioInputNeighbours.h"
#include "app/wiring/AppStateDictationPipelineNeighbours.h"
#include "app/wiring/AppStateFormattingNeighbours.h"
#include "app/wiring/AppStateLivePreviewNeighbours.h"
#include "app/wiring/AppStateSpeechModelNeighbours.h"

namespace tavrin::app {

struct AppStateNeighbourhood {
  std::unique_ptr<AppStatePermissionsNeighbours> permissions;
  std::unique_ptr<AppStateOnboardingNeighbours> onboarding;
  std::unique_ptr<AppStatePillNeighbours> pill;
  std::unique_ptr<AppStateAccountNeighbours> account;
  std::unique_ptr<AccountForAsk> askAccount;
  std::unique_ptr<AppStateAskNeighbours> ask;
  std::unique_ptr<AppStateRecordingBackupsNeighbours> recordingBackups;
  std::unique_ptr<AppStateCaptureSessionNeighbours> captureSession;
  std::unique_ptr<AppStateShortcutPressNeighbours> shortcutPress;
  // Shared: these objects hold their neighbours and outlive no one.
  std::shared_ptr<AppStateLivePreviewNeighbours> livePreview;
  std::shared_ptr<AppStateSpeechModelNeighbours> speechModel;
  std::unique_ptr<AppStateRuntimeEventsNeighbours> runtimeEvents;
  std::unique_ptr<AppStateDiagnosticsSources> diagnosticsSources;
  std::unique_ptr<AppStateDictationPipelineNeighbours> dictationPipeline;
  std::shared_ptr<AppStateAudioInputNeighbours> audioInput;
  std::shared_ptr<AppStateFormattingNeighbours> formatting;
  std::unique_ptr<AppStateShortcutsNeighbours> shortcuts;
};

}  // namespace tavrin::app
