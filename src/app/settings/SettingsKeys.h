#pragma once
// The user-defaults keys of the settings the app state owns, spelled once. Stored files of
// earlier versions use the same keys, so they never change.

namespace tavrin::app::settings_keys {

inline constexpr const char* kCommandModeEnabled = "commandModeEnabled";
inline constexpr const char* kFormattingMode = "formattingMode";
inline constexpr const char* kCommandModeModelSource = "commandModeModelSource";
inline constexpr const char* kLLMPostProcessingEnabled = "llmPostProcessingEnabled";
inline constexpr const char* kStylesEnabled = "stylesEnabled";
inline constexpr const char* kContextAwarenessEnabled = "contextAwarenessEnabled";
inline constexpr const char* kPillVisible = "pillVisible";
inline constexpr const char* kLiveTranscriptPreviewEnabled = "liveTranscriptPreviewEnabled";
inline constexpr const char* kMuteOtherAudioWhileRecording = "audioPlayback.muteOtherAudioWhileRecording";
inline constexpr const char* kSaveRecentContent = "privacy.saveRecentContentOnThisMac";
inline constexpr const char* kAskDiagnosticsPanelUnlocked = "composeDiagnostics.panelUnlocked";
inline constexpr const char* kAskDiagnosticsSaveDebugBundles = "composeDiagnostics.saveDebugBundles";
inline constexpr const char* kAskDiagnosticsUploadDebugTraces = "composeDiagnostics.uploadDebugTraces";
inline constexpr const char* kScreenContextSettingsOpened = "screenContext.settingsOpened";
inline constexpr const char* kScreenContextReturnToSetup = "screenContext.returnToSetupAfterRelaunch";
inline constexpr const char* kScreenContextSetupInitiated = "screenContext.setupInitiated";
inline constexpr const char* kDeterministicFastPathV2Enabled = "formatting.deterministicFastPathV2Enabled";
inline constexpr const char* kDictionaryBoostingEnabled = "dictionaryBoostingEnabled";
inline constexpr const char* kThemePreference = "themePreference";
inline constexpr const char* kLegacyTranscriptionBackend = "transcriptionBackend";
inline constexpr const char* kHasCompletedOnboarding = "hasCompletedOnboarding";
// Ask was pressed once without an account service and said what it needs; its shortcut is off since.
inline constexpr const char* kAskAccountServiceExplained = "ask.accountServiceExplained";

// Provider settings of earlier versions, moved or dropped at launch.
inline constexpr const char* kLegacyLLMAPIKey = "llmAPIKey";
inline constexpr const char* kLegacyCredentialAccount = "llm_api_key";
inline constexpr const char* kLegacyProviderKeys[] = {"azureResourceName", "azureDeploymentID", "ollamaModel",
                                                      "ollamaURL"};

}  // namespace tavrin::app::settings_keys
