// Redaction of diagnostic metadata by key: fixed tables first, then rules on the lower-case
// key. The value is looked at only to hash it, to count its characters and to take an
// address apart.

#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/DiagnosticLog.h"
#include "foundation/Sha256.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"

namespace tavrin::foundation {
namespace {

using KeyClass = DiagnosticLog::MetadataKeyClass;
using KeySet = std::unordered_set<std::string_view>;

// Keys whose values may hold what the user dictated, selected or typed.
constexpr std::string_view kContentMetadataKeys[] = {"ambiguousShortCiteCandidates",
                                                     "appliedHighRiskTerms",
                                                     "assistantReason",
                                                     "baseText",
                                                     "bodyPreview",
                                                     "boostedText",
                                                     "ctcAppliedTerms",
                                                     "ctcDetectedTerms",
                                                     "debugHint",
                                                     "detail",
                                                     "entries",
                                                     "error",
                                                     "errorDetail",
                                                     "errorMessage",
                                                     "excludedShortTerms",
                                                     "fieldText",
                                                     "formatted",
                                                     "fullName",
                                                     "identityDocumentBlockers",
                                                     "italicSpanSnippets",
                                                     "llmErrorDetail",
                                                     "llmOutput",
                                                     "matchedPhrase",
                                                     "matter",
                                                     "normalizedText",
                                                     "notes",
                                                     "prompt",
                                                     "query",
                                                     "raw",
                                                     "rawTranscript",
                                                     "sanitizedTranscript",
                                                     "segments",
                                                     "segmentText",
                                                     "selectedText",
                                                     "shortCiteDecisions",
                                                     "spelledTerms",
                                                     "strippedTexts",
                                                     "strongSignalRanges",
                                                     "text",
                                                     "transcript",
                                                     "unknownMetadata",
                                                     "validatedText",
                                                     "vocabulary"};

// Keys of identifiers of devices, sessions, accounts, processes and applications.
constexpr std::string_view kIdentifierMetadataKeys[] = {"activeDeviceID",
                                                        "activeInputName",
                                                        "activeInputUID",
                                                        "activeRecordingID",
                                                        "activeUID",
                                                        "adoptedPid",
                                                        "adoptedSessionID",
                                                        "app.pid",
                                                        "appBundleID",
                                                        "appIdentifier",
                                                        "appName",
                                                        "assigneeID",
                                                        "backupID",
                                                        "boundInputDeviceID",
                                                        "candidateSessionID",
                                                        "captureAttemptID",
                                                        "capturedPID",
                                                        "clientID",
                                                        "code",
                                                        "codeVerifier",
                                                        "configuredDeviceID",
                                                        "currentSessionID",
                                                        "daemon.pid",
                                                        "defaultActivityDescriptionID",
                                                        "defaultDeviceID",
                                                        "deviceID",
                                                        "deviceUID",
                                                        "displayID",
                                                        "engineID",
                                                        "id",
                                                        "ids",
                                                        "inputDeviceID",
                                                        "localRequestID",
                                                        "managedLocalPid",
                                                        "managedLocalSessionID",
                                                        "matterID",
                                                        "previousPid",
                                                        "previousSessionID",
                                                        "recordingID",
                                                        "requestID",
                                                        "scenarioId",
                                                        "selectedDeviceID",
                                                        "sessionID",
                                                        "signature",
                                                        "state",
                                                        "systemDefaultDeviceID",
                                                        "systemDefaultDeviceUID",
                                                        "systemDefaultName",
                                                        "systemDefaultUID",
                                                        "targetAppBundleID",
                                                        "token",
                                                        "turnID",
                                                        "urlHost",
                                                        "userID",
                                                        "userName",
                                                        "windowID"};

// Keys of file-system paths.
constexpr std::string_view kPathMetadataKeys[] = {
    "adoptedLockPath", "logPath",    "managedLocalLockPath", "modelFolder",
    "outputDirectory", "pathOnDisk", "previousLockPath",     "zipPath"};

// Keys of addresses.
constexpr std::string_view kUrlMetadataKeys[] = {"callbackURL", "redirectURI", "url"};

// Keys of counters, flags, states and other values that are safe to keep.
constexpr std::string_view kSafeMetadataKeys[] = {"action",
                                                  "activeBindingCount",
                                                  "activeConfigured",
                                                  "activeDevice",
                                                  "activeDeviceAvailable",
                                                  "activeDeviceName",
                                                  "activeEngine",
                                                  "activeFormatter",
                                                  "actualFrames",
                                                  "actualRouteIsBluetooth",
                                                  "allowFastPathWithoutLLM",
                                                  "allowListenForKeyboardEvents",
                                                  "allowRetryAfterFailure",
                                                  "anchorMisses",
                                                  "app.cpuTimeNanos",
                                                  "app.rssBytes",
                                                  "app.threadCount",
                                                  "app.virtualBytes",
                                                  "appCategory",
                                                  "appliedCommands",
                                                  "appliedTermCount",
                                                  "appState",
                                                  "appVersion",
                                                  "attempt",
                                                  "attribute",
                                                  "audioDevicePollAttempt",
                                                  "audioDurationMs",
                                                  "audioLevel",
                                                  "audioPreflightStatus",
                                                  "authorizeHost",
                                                  "authorizePath",
                                                  "automatic",
                                                  "autoResumeDelaySeconds",
                                                  "availability",
                                                  "availableAfterRecovery",
                                                  "availableDeviceCount",
                                                  "availableDevices",
                                                  "avgLogprob",
                                                  "axError",
                                                  "axSelectedTextLength",
                                                  "backend",
                                                  "backoffIntervalMs",
                                                  "backoffMs",
                                                  "beforeValueLength",
                                                  "bindingDisplay",
                                                  "bitDepth",
                                                  "bodyLength",
                                                  "boostedTermCount",
                                                  "braintrustUploadRequested",
                                                  "bufferCount",
                                                  "build",
                                                  "bundleID",
                                                  "bundleId",
                                                  "bypassReason",
                                                  "bytes",
                                                  "cacheAgeSeconds",
                                                  "cacheHit",
                                                  "cacheWasStale",
                                                  "canCaptureScreenshot",
                                                  "cancelled",
                                                  "cancelReason",
                                                  "canReplaceSelection",
                                                  "canShowCard",
                                                  "canSpeak",
                                                  "canvasFieldTextSuppressed",
                                                  "captureCount",
                                                  "capturedSamples",
                                                  "captureDurationMs",
                                                  "captureElapsedMs",
                                                  "captureIntent",
                                                  "captureLatencyMs",
                                                  "captureMode",
                                                  "category",
                                                  "channelCount",
                                                  "channels",
                                                  "charCount",
                                                  "charsPerSecond",
                                                  "checklistCount",
                                                  "chunkCount",
                                                  "chunkProbs",
                                                  "classification",
                                                  "clipboardDisposition",
                                                  "clipboardFormats",
                                                  "clipboardProfile",
                                                  "clipboardRestoreResult",
                                                  "cmdCChangeCountDelta",
                                                  "cmdCFallbackAttempted",
                                                  "command",
                                                  "commandRoute",
                                                  "completed",
                                                  "completedBytes",
                                                  "completedFiles",
                                                  "completionReason",
                                                  "composeDebugTraceRequested",
                                                  "confidence",
                                                  "configuredDeviceAvailable",
                                                  "configuredDeviceName",
                                                  "configuredEngine",
                                                  "configuredMode",
                                                  "connectionState",
                                                  "consecutiveOverruns",
                                                  "contactCount",
                                                  "containsNewline",
                                                  "containsTab",
                                                  "contextFingerprintPresent",
                                                  "contextProvided",
                                                  "conversionErrors",
                                                  "copyFallbackMode",
                                                  "count",
                                                  "coverageRatio",
                                                  "crashCount",
                                                  "currentState",
                                                  "currentValueLength",
                                                  "daemon.cpuTimeNanos",
                                                  "daemon.rssBytes",
                                                  "daemon.threadCount",
                                                  "daemon.virtualBytes",
                                                  "daemonPort",
                                                  "daemonState",
                                                  "decision",
                                                  "decodedSamples",
                                                  "decoderLoadMs",
                                                  "defaultDeviceName",
                                                  "delayedRestoreScheduled",
                                                  "deliveryResult",
                                                  "destination",
                                                  "device",
                                                  "deviceAvailable",
                                                  "deviceCount",
                                                  "deviceName",
                                                  "didFallback",
                                                  "didRecover",
                                                  "disableReason",
                                                  "display",
                                                  "displayName",
                                                  "disposition",
                                                  "downloadElapsedMs",
                                                  "draftVersionCount",
                                                  "durationMs",
                                                  "durationSeconds",
                                                  "elapsed",
                                                  "elapsedMs",
                                                  "enabled",
                                                  "enabledToolCount",
                                                  "encoderLoadMs",
                                                  "endOvershootMs",
                                                  "engine",
                                                  "engineStartInFlight",
                                                  "errorCode",
                                                  "errorNumber",
                                                  "expectedFrameCount",
                                                  "expectedFrames",
                                                  "expectedValueLength",
                                                  "expiresAt",
                                                  "expiresIn",
                                                  "failure",
                                                  "failureReason",
                                                  "fallbackReason",
                                                  "false",
                                                  "fastPathEligible",
                                                  "fastPathReason",
                                                  "fieldTextContextInjected",
                                                  "fieldTextLength",
                                                  "finalState",
                                                  "flushReason",
                                                  "focusAttributeSet",
                                                  "focusedFieldTextLength",
                                                  "formatterMs",
                                                  "formatting",
                                                  "formattingFailures",
                                                  "frameCount",
                                                  "frames",
                                                  "granted",
                                                  "hadPasteTarget",
                                                  "hadVocabPrompt",
                                                  "handsFree",
                                                  "hasConfiguredDevice",
                                                  "hasCustomVocabulary",
                                                  "hasEmail",
                                                  "hasNonEmptySelection",
                                                  "hasPhone",
                                                  "hasRangeAttribute",
                                                  "hasReceivedAudio",
                                                  "hasResumeHint",
                                                  "hasSelectedRangeAttribute",
                                                  "hasTimeEntry",
                                                  "hasValue",
                                                  "hasValueAttribute",
                                                  "healthyPingCount",
                                                  "hotkeyConfigured",
                                                  "hours",
                                                  "htmlBytes",
                                                  "httpStatusCode",
                                                  "inputAudioMs",
                                                  "inputChanged",
                                                  "inputDevice",
                                                  "inputDeviceName",
                                                  "inputDurationMs",
                                                  "inputSampleRate",
                                                  "inputSamples",
                                                  "insertion",
                                                  "insertionResult",
                                                  "instructionCount",
                                                  "interactionNotAllowed",
                                                  "intervalMs",
                                                  "isBluetooth",
                                                  "isBuiltIn",
                                                  "isBuiltInMic",
                                                  "isCommandMode",
                                                  "isMonitoring",
                                                  "isPTT",
                                                  "italicSpanCount",
                                                  "italicSpanRanges",
                                                  "keptChunks",
                                                  "keyCode",
                                                  "kind",
                                                  "kinds",
                                                  "lastActivityAgeMs",
                                                  "latencyBucket",
                                                  "level",
                                                  "lifecycleState",
                                                  "likelyBackground",
                                                  "llmLatencyMs",
                                                  "llmModel",
                                                  "llmProvider",
                                                  "llmUsed",
                                                  "loaded",
                                                  "loadElapsedMs",
                                                  "locale",
                                                  "mainThreadAbandoned",
                                                  "managedCloud",
                                                  "managedCloudSkipped",
                                                  "managedLocalColdStartMs",
                                                  "managedLocalDaemonIdleSeconds",
                                                  "managedLocalDaemonLastActivityAgeMs",
                                                  "managedLocalDaemonLastActivityMs",
                                                  "managedLocalDaemonState",
                                                  "managedLocalDaemonStopAtMs",
                                                  "managedLocalDaemonStopInMs",
                                                  "managedLocalDaemonStopReason",
                                                  "managedLocalLatestLatencyMs",
                                                  "managedLocalLaunchDurationMs",
                                                  "matterCount",
                                                  "maxAttempts",
                                                  "maxProbability",
                                                  "memoryPressureLevel",
                                                  "method",
                                                  "micMode",
                                                  "micStatus",
                                                  "minSimilarity",
                                                  "mode",
                                                  "model",
                                                  "modelLoadingMs",
                                                  "modelName",
                                                  "modelSize",
                                                  "modelStatus",
                                                  "modelVersion",
                                                  "muted",
                                                  "newSamplesSinceLastDecode",
                                                  "normalizationPath",
                                                  "noSpeechProb",
                                                  "notesLength",
                                                  "operation",
                                                  "originalCoverageRatio",
                                                  "originalLength",
                                                  "originalOutputLength",
                                                  "osVersion",
                                                  "outcome",
                                                  "outputLength",
                                                  "outputSampleRate",
                                                  "outputSamples",
                                                  "overlapWords",
                                                  "overshootMs",
                                                  "pasteMs",
                                                  "path",
                                                  "permission",
                                                  "phase",
                                                  "pid",
                                                  "port",
                                                  "postCaptureWarmUsed",
                                                  "previous",
                                                  "previousDraftCount",
                                                  "processingTimeMs",
                                                  "progressPercent",
                                                  "promptContextInjected",
                                                  "provider",
                                                  "pushToTalk",
                                                  "quietReason",
                                                  "rawLength",
                                                  "rawTextLength",
                                                  "rawTranscriptLength",
                                                  "reason",
                                                  "receivedAudio",
                                                  "recentDisableCount",
                                                  "recentSessionPresent",
                                                  "recentStallCount",
                                                  "recentStrongCitationAvailable",
                                                  "recordingDurationMs",
                                                  "recordingIsPTT",
                                                  "recordingMode",
                                                  "recoveryAction",
                                                  "recoveryTextLength",
                                                  "redirectPorts",
                                                  "reduceMotion",
                                                  "refreshRecoveredMatch",
                                                  "refreshSkippedByCooldown",
                                                  "region",
                                                  "remaining",
                                                  "remainingMs",
                                                  "remainingSegments",
                                                  "replacementLength",
                                                  "requestedDurationMs",
                                                  "requestedSkipStartSound",
                                                  "requestedTermCount",
                                                  "requiresRestart",
                                                  "resetAt",
                                                  "resetReason",
                                                  "resource",
                                                  "restoredControlCount",
                                                  "restoreDelayMs",
                                                  "restoreStrategy",
                                                  "retryAfter",
                                                  "retryCount",
                                                  "retryCoverageRatio",
                                                  "retryDelayMs",
                                                  "retryElapsedMs",
                                                  "retryOnUnauthorized",
                                                  "retryOrdinal",
                                                  "retryOutputLength",
                                                  "reusedCachedFiles",
                                                  "reviewed",
                                                  "role",
                                                  "route",
                                                  "routeGeneration",
                                                  "routePolicy",
                                                  "router",
                                                  "routeReason",
                                                  "rtfBytes",
                                                  "sampleCount",
                                                  "sampleIndex",
                                                  "sampleRate",
                                                  "samples",
                                                  "sanitizedLength",
                                                  "sanitizedTranscriptLength",
                                                  "scenario",
                                                  "scope",
                                                  "screenContextAccessStatus",
                                                  "screenshotBase64Chars",
                                                  "screenshotBytes",
                                                  "screenshotCaptured",
                                                  "screenshotHeight",
                                                  "screenshotJPEGQuality",
                                                  "screenshotMode",
                                                  "screenshotTargetPresent",
                                                  "screenshotWidth",
                                                  "seconds",
                                                  "segmentCount",
                                                  "segmentEndMs",
                                                  "segmentStartMs",
                                                  "selectedDeviceName",
                                                  "selectedTextIncludedLength",
                                                  "selectedTextLength",
                                                  "selectedTextOriginalLength",
                                                  "selectedTextPresent",
                                                  "selectedTextTruncated",
                                                  "selectionRestoreAvailable",
                                                  "selectionRestoreRequired",
                                                  "selectionSource",
                                                  "selectionStatus",
                                                  "service",
                                                  "shouldSpeak",
                                                  "showConnectingState",
                                                  "silenceFrames",
                                                  "skipReason",
                                                  "source",
                                                  "spanCount",
                                                  "speechChunks",
                                                  "speechProminenceDb",
                                                  "stage",
                                                  "startupState",
                                                  "status",
                                                  "statusCode",
                                                  "stereo",
                                                  "stopAfterMs",
                                                  "stopReason",
                                                  "strategy",
                                                  "strongSignalKinds",
                                                  "structuredCaptureFailures",
                                                  "styleProvided",
                                                  "subrole",
                                                  "surfaceFailureStreak",
                                                  "surfaceHash",
                                                  "surfacePolicy",
                                                  "surfaceSignatureHash",
                                                  "tapCallbacks",
                                                  "tapRecovery",
                                                  "target",
                                                  "targetAppCategory",
                                                  "targetCaptured",
                                                  "targetedFailureReason",
                                                  "targetedPaste",
                                                  "targetHasSelectedRangeAttribute",
                                                  "targetHasValueAttribute",
                                                  "targetRole",
                                                  "targetSelectedRangeAvailable",
                                                  "targetSelectedRangeLength",
                                                  "targetSelectedRangeLocation",
                                                  "targetStable",
                                                  "targetSubrole",
                                                  "targetValueLength",
                                                  "termCount",
                                                  "textLength",
                                                  "thresholdMs",
                                                  "thresholdSamples",
                                                  "timeoutMs",
                                                  "timeoutSeconds",
                                                  "titleLength",
                                                  "tokenCount",
                                                  "tokenizerLoadMs",
                                                  "toolName",
                                                  "total",
                                                  "totalBytes",
                                                  "totalChunks",
                                                  "totalFiles",
                                                  "totalRecordedSamples",
                                                  "totalTokens",
                                                  "transport",
                                                  "trigger",
                                                  "true",
                                                  "unverifiedSurface",
                                                  "urlCaptured",
                                                  "usedBoosting",
                                                  "userCount",
                                                  "useVAD",
                                                  "utteranceLength",
                                                  "vadDurationMs",
                                                  "verificationAttempts",
                                                  "verificationLatencyBucket",
                                                  "verificationReason",
                                                  "verificationSnapshotAvailable",
                                                  "verificationStatus",
                                                  "version",
                                                  "visibleWindows",
                                                  "waitSeconds",
                                                  "warmupElapsedMs",
                                                  "warningDuration",
                                                  "warningVisible",
                                                  "wasRecording",
                                                  "windowSeconds",
                                                  "windowTitleCaptured",
                                                  "words"};

// Lower-case words that mark an unlisted key as content when contained in it.
constexpr std::string_view kContentKeyWords[] = {
    "content",      "detail",  "error",  "fieldtext",  "fullname", "matter",    "name",         "note",
    "phrase",       "preview", "prompt", "query",      "raw",      "secret",    "selectedtext", "snippet",
    "spelledterms", "text",    "token",  "transcript", "username", "vocabulary"};

// Lower-case words that mark an unlisted key as safe when contained in it.
constexpr std::string_view kSafeKeyWords[] = {
    "attempt",    "attempts", "available", "bytes",    "category",  "classification", "completed",
    "configured", "count",    "duration",  "elapsed",  "enabled",   "failure",        "format",
    "formatted",  "frames",   "kind",      "latency",  "level",     "loaded",         "mode",
    "ms",         "outcome",  "percent",   "phase",    "prob",      "probability",    "reason",
    "remaining",  "restart",  "result",    "sample",   "samples",   "seconds",        "source",
    "stage",      "state",    "status",    "strategy", "threshold", "visible",        "warning"};

// Lower-case unlisted keys that are safe as a whole.
constexpr std::string_view kSafeKeyNames[] = {
    "action",     "backend",    "cachehit",     "cancelled", "channels",   "command",   "display",
    "engine",     "formatting", "handsfree",    "hours",     "htmlbytes",  "inserted",  "insertion",
    "interval",   "locale",     "method",       "model",     "muted",      "operation", "overlapwords",
    "permission", "port",       "pushtotalk",   "region",    "retryafter", "reviewed",  "role",
    "route",      "rtfbytes",   "scenario",     "service",   "stereo",     "subrole",   "target",
    "transport",  "trigger",    "usedboosting", "version",   "words"};

// One hashed set per table, built once even under concurrent first use.
template <std::size_t N>
KeySet makeSet(const std::string_view (&keys)[N]) {
  return KeySet(std::begin(keys), std::end(keys));
}

// Every listed key with its class, so that one lookup classifies it; a key in two lists
// takes the class of the first in the order below.
template <std::size_t N>
void addListed(std::unordered_map<std::string_view, KeyClass>& listed, const std::string_view (&keys)[N],
               KeyClass keyClass) {
  for (const auto key : keys) listed.emplace(key, keyClass);
}

std::unordered_map<std::string_view, KeyClass> makeListed() {
  std::unordered_map<std::string_view, KeyClass> listed;
  addListed(listed, kContentMetadataKeys, KeyClass::content);
  addListed(listed, kIdentifierMetadataKeys, KeyClass::identifier);
  addListed(listed, kPathMetadataKeys, KeyClass::path);
  addListed(listed, kUrlMetadataKeys, KeyClass::url);
  addListed(listed, kSafeMetadataKeys, KeyClass::safe);
  return listed;
}

struct KeyTables {
  std::unordered_map<std::string_view, KeyClass> listed = makeListed();
  KeySet safeNames = makeSet(kSafeKeyNames);
};

const KeyTables& keyTables() {
  static const KeyTables tables;
  return tables;
}

bool containsAny(std::string_view text, const auto& words) {
  for (const std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The first 12 bytes of the text's SHA-256 digest as 24 hex digits.
void appendShortDigest(std::string& out, std::string_view text) {
  const auto digest = foundation::sha256(text);
  appendHex(out, std::span{digest}.first(12));
}

// The empty marker for an empty value (false), else the opening and the value's short
// digest, for the caller to close (true).
bool appendEmptyOrDigest(std::string& out, std::string_view value, std::string_view empty,
                         std::string_view opening) {
  if (value.empty()) {
    out.append(empty);
    return false;
  }
  out.append(opening);
  appendShortDigest(out, value);
  return true;
}

void appendDecimal(std::string& out, std::size_t number) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  out.append(digits, end);
}

std::string urlMarker(std::string_view value) {
  const auto digest = DiagnosticLog::sha256Hex(value);
  const auto parts = UrlComponents::parse(value);
  if (!parts) return "<redacted-url sha256=" + digest + ">";
  std::string marker = "<redacted-url";
  if (parts->scheme) marker += " scheme=" + *parts->scheme;
  if (parts->host) marker += " host=" + *parts->host;
  if (!parts->path.empty()) marker += " path=" + parts->path;
  return marker + " sha256=" + digest + ">";
}

}  // namespace

DiagnosticLog::MetadataKeyClass DiagnosticLog::classifyMetadataKey(std::string_view key) {
  const auto& tables = keyTables();
  if (const auto listed = tables.listed.find(key); listed != tables.listed.end()) return listed->second;
  const auto lower = lowercased(key);
  if (containsAny(lower, kContentKeyWords)) return KeyClass::content;
  if (endsWith(lower, "path") || endsWith(lower, "folder") || endsWith(lower, "directory"))
    return KeyClass::path;
  if (endsWith(lower, "url") || endsWith(lower, "uri")) return KeyClass::url;
  if (endsWith(lower, "id") || lower.find("session") != std::string::npos ||
      lower.find("identifier") != std::string::npos) {
    return KeyClass::identifier;
  }
  if (key == "true" || key == "false" || key.find('.') != std::string_view::npos ||
      containsAny(lower, kSafeKeyWords) || tables.safeNames.count(lower) != 0) {
    return KeyClass::safe;
  }
  return KeyClass::unknown;
}

std::string DiagnosticLog::redactMetadataValue(std::string_view key, std::string_view value) {
  std::string redacted;
  appendRedactedMetadataValue(redacted, key, value);
  return redacted;
}

void DiagnosticLog::appendRedactedMetadataValue(std::string& out, std::string_view key,
                                                std::string_view value) {
  switch (classifyMetadataKey(key)) {
    case KeyClass::safe:
      out.append(value);
      return;
    case KeyClass::content:
    case KeyClass::unknown:
      out.append("<redacted>");
      return;
    case KeyClass::identifier:
      if (appendEmptyOrDigest(out, value, "<empty>", "<redacted sha256=")) {
        out.append(" length=");
        appendDecimal(out, graphemeCount(value));
        out.push_back('>');
      }
      return;
    case KeyClass::path:
      if (appendEmptyOrDigest(out, value, "<empty-path>", "<redacted-path sha256=")) out.push_back('>');
      return;
    case KeyClass::url:
      out.append(value.empty() ? "<empty-url>" : urlMarker(value));
      return;
  }
  out.append("<redacted>");
}

std::string DiagnosticLog::sha256Hex(std::string_view text) {
  std::string hex;
  appendShortDigest(hex, text);
  return hex;
}

DiagnosticLog::Metadata DiagnosticLog::redactMetadata(const Metadata& metadata) {
  Metadata redacted;
  for (const auto& [key, value] : metadata) redacted.emplace(key, redactMetadataValue(key, value));
  return redacted;
}

}  // namespace tavrin::foundation
