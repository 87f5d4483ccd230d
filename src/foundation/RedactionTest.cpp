#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/DiagnosticLog.h"

namespace tavrin::foundation {
namespace {

using KeyClass = DiagnosticLog::MetadataKeyClass;

// The key tables and word lists, as the redaction rules list them.
constexpr std::string_view kContentKeys =
    "ambiguousShortCiteCandidates appliedHighRiskTerms assistantReason baseText bodyPreview "
    "boostedText ctcAppliedTerms ctcDetectedTerms debugHint detail entries error errorDetail "
    "errorMessage excludedShortTerms fieldText formatted fullName identityDocumentBlockers "
    "italicSpanSnippets llmErrorDetail llmOutput matchedPhrase matter normalizedText notes prompt "
    "query raw rawTranscript sanitizedTranscript segments segmentText selectedText shortCiteDecisions "
    "spelledTerms strippedTexts strongSignalRanges text transcript unknownMetadata validatedText "
    "vocabulary ";
constexpr std::string_view kIdentifierKeys =
    "activeDeviceID activeInputName activeInputUID activeRecordingID activeUID adoptedPid "
    "adoptedSessionID app.pid appBundleID appIdentifier appName assigneeID backupID "
    "boundInputDeviceID candidateSessionID captureAttemptID capturedPID clientID code codeVerifier "
    "configuredDeviceID currentSessionID daemon.pid defaultActivityDescriptionID defaultDeviceID "
    "deviceID deviceUID displayID engineID id ids inputDeviceID localRequestID managedLocalPid "
    "managedLocalSessionID matterID previousPid previousSessionID recordingID requestID scenarioId "
    "selectedDeviceID sessionID signature state systemDefaultDeviceID systemDefaultDeviceUID "
    "systemDefaultName systemDefaultUID targetAppBundleID token turnID urlHost userID userName "
    "windowID ";
constexpr std::string_view kPathKeys =
    "adoptedLockPath logPath managedLocalLockPath modelFolder outputDirectory pathOnDisk "
    "previousLockPath zipPath ";
constexpr std::string_view kUrlKeys = "callbackURL redirectURI url ";
constexpr std::string_view kSafeKeys =
    "attribute axError mainThreadAbandoned action activeBindingCount activeConfigured activeDevice "
    "activeDeviceAvailable activeDeviceName "
    "activeEngine activeFormatter actualFrames actualRouteIsBluetooth allowFastPathWithoutLLM "
    "allowListenForKeyboardEvents allowRetryAfterFailure anchorMisses app.cpuTimeNanos app.rssBytes "
    "app.threadCount app.virtualBytes appCategory appliedCommands appliedTermCount appState "
    "appVersion attempt audioDevicePollAttempt audioDurationMs audioLevel audioPreflightStatus "
    "authorizeHost authorizePath automatic autoResumeDelaySeconds availability availableAfterRecovery "
    "availableDeviceCount availableDevices avgLogprob axSelectedTextLength backend backoffIntervalMs "
    "backoffMs beforeValueLength bindingDisplay bitDepth bodyLength boostedTermCount "
    "braintrustUploadRequested bufferCount build bundleID bundleId bypassReason bytes cacheAgeSeconds "
    "cacheHit cacheWasStale canCaptureScreenshot cancelled cancelReason canReplaceSelection "
    "canShowCard canSpeak canvasFieldTextSuppressed captureCount capturedSamples captureDurationMs "
    "captureElapsedMs captureIntent captureLatencyMs captureMode category channelCount channels "
    "charCount charsPerSecond checklistCount chunkCount chunkProbs classification "
    "clipboardDisposition clipboardFormats clipboardProfile clipboardRestoreResult "
    "cmdCChangeCountDelta cmdCFallbackAttempted command commandRoute completed completedBytes "
    "completedFiles completionReason composeDebugTraceRequested confidence configuredDeviceAvailable "
    "configuredDeviceName configuredEngine configuredMode connectionState consecutiveOverruns "
    "contactCount containsNewline containsTab contextFingerprintPresent contextProvided "
    "conversionErrors copyFallbackMode count coverageRatio crashCount currentState currentValueLength "
    "daemon.cpuTimeNanos daemon.rssBytes daemon.threadCount daemon.virtualBytes daemonPort "
    "daemonState decision decodedSamples decoderLoadMs defaultDeviceName delayedRestoreScheduled "
    "deliveryResult destination device deviceAvailable deviceCount deviceName didFallback didRecover "
    "disableReason display displayName disposition downloadElapsedMs draftVersionCount durationMs "
    "durationSeconds elapsed elapsedMs enabled enabledToolCount encoderLoadMs endOvershootMs engine "
    "engineStartInFlight errorCode errorNumber expectedFrameCount expectedFrames expectedValueLength "
    "expiresAt expiresIn failure failureReason fallbackReason false fastPathEligible fastPathReason "
    "fieldTextContextInjected fieldTextLength finalState flushReason focusAttributeSet "
    "focusedFieldTextLength formatterMs formatting formattingFailures frameCount frames granted "
    "hadPasteTarget hadVocabPrompt handsFree hasConfiguredDevice hasCustomVocabulary hasEmail "
    "hasNonEmptySelection hasPhone hasRangeAttribute hasReceivedAudio hasResumeHint "
    "hasSelectedRangeAttribute hasTimeEntry hasValue hasValueAttribute healthyPingCount "
    "hotkeyConfigured hours htmlBytes httpStatusCode inputAudioMs inputChanged inputDevice "
    "inputDeviceName inputDurationMs inputSampleRate inputSamples insertion insertionResult "
    "instructionCount interactionNotAllowed intervalMs isBluetooth isBuiltIn isBuiltInMic "
    "isCommandMode isMonitoring isPTT italicSpanCount italicSpanRanges keptChunks keyCode kind kinds "
    "lastActivityAgeMs latencyBucket level lifecycleState likelyBackground llmLatencyMs llmModel "
    "llmProvider llmUsed loaded loadElapsedMs locale managedCloud managedCloudSkipped "
    "managedLocalColdStartMs managedLocalDaemonIdleSeconds managedLocalDaemonLastActivityAgeMs "
    "managedLocalDaemonLastActivityMs managedLocalDaemonState managedLocalDaemonStopAtMs "
    "managedLocalDaemonStopInMs managedLocalDaemonStopReason managedLocalLatestLatencyMs "
    "managedLocalLaunchDurationMs matterCount maxAttempts maxProbability memoryPressureLevel method "
    "micMode micStatus minSimilarity mode model modelLoadingMs modelName modelSize modelStatus "
    "modelVersion muted newSamplesSinceLastDecode normalizationPath noSpeechProb notesLength "
    "operation originalCoverageRatio originalLength originalOutputLength osVersion outcome outputLength "
    "outputSampleRate outputSamples overlapWords overshootMs pasteMs path permission phase pid port "
    "postCaptureWarmUsed previous previousDraftCount processingTimeMs progressPercent "
    "promptContextInjected provider pushToTalk quietReason rawLength rawTextLength "
    "rawTranscriptLength reason receivedAudio recentDisableCount recentSessionPresent "
    "recentStallCount recentStrongCitationAvailable recordingDurationMs recordingIsPTT recordingMode "
    "recoveryAction recoveryTextLength redirectPorts reduceMotion refreshRecoveredMatch "
    "refreshSkippedByCooldown region remaining remainingMs remainingSegments replacementLength "
    "requestedDurationMs requestedSkipStartSound requestedTermCount requiresRestart resetAt "
    "resetReason resource restoredControlCount restoreDelayMs restoreStrategy retryAfter retryCount "
    "retryCoverageRatio retryDelayMs retryElapsedMs retryOnUnauthorized retryOrdinal "
    "retryOutputLength reusedCachedFiles reviewed role route routeGeneration routePolicy router "
    "routeReason rtfBytes sampleCount sampleIndex sampleRate samples sanitizedLength "
    "sanitizedTranscriptLength scenario scope screenContextAccessStatus screenshotBase64Chars "
    "screenshotBytes screenshotCaptured screenshotHeight screenshotJPEGQuality screenshotMode "
    "screenshotTargetPresent screenshotWidth seconds segmentCount segmentEndMs segmentStartMs "
    "selectedDeviceName selectedTextIncludedLength selectedTextLength selectedTextOriginalLength "
    "selectedTextPresent selectedTextTruncated selectionRestoreAvailable selectionRestoreRequired "
    "selectionSource selectionStatus service shouldSpeak showConnectingState silenceFrames skipReason "
    "source spanCount speechChunks speechProminenceDb stage startupState status statusCode stereo "
    "stopAfterMs stopReason strategy strongSignalKinds structuredCaptureFailures styleProvided "
    "subrole surfaceFailureStreak surfaceHash surfacePolicy surfaceSignatureHash tapCallbacks "
    "tapRecovery target targetAppCategory targetCaptured targetedFailureReason targetedPaste "
    "targetHasSelectedRangeAttribute targetHasValueAttribute targetRole targetSelectedRangeAvailable "
    "targetSelectedRangeLength targetSelectedRangeLocation targetStable targetSubrole "
    "targetValueLength termCount textLength thresholdMs thresholdSamples timeoutMs timeoutSeconds "
    "titleLength tokenCount tokenizerLoadMs toolName total totalBytes totalChunks totalFiles "
    "totalRecordedSamples totalTokens transport trigger true unverifiedSurface urlCaptured "
    "usedBoosting userCount useVAD utteranceLength vadDurationMs verificationAttempts "
    "verificationLatencyBucket verificationReason verificationSnapshotAvailable verificationStatus "
    "version visibleWindows waitSeconds warmupElapsedMs warningDuration warningVisible wasRecording "
    "windowSeconds windowTitleCaptured words ";
constexpr std::string_view kContentWords =
    "content detail error fieldtext fullname matter name note phrase preview prompt query raw secret "
    "selectedtext snippet spelledterms text token transcript username vocabulary ";
constexpr std::string_view kSafeWords =
    "attempt attempts available bytes category classification completed configured count duration "
    "elapsed enabled failure format formatted frames kind latency level loaded mode ms outcome "
    "percent phase prob probability reason remaining restart result sample samples seconds source "
    "stage state status strategy threshold visible warning ";
constexpr std::string_view kSafeNames =
    "action backend cachehit cancelled channels command display engine formatting handsfree hours "
    "htmlbytes inserted insertion interval locale method model muted operation overlapwords "
    "permission port pushtotalk region retryafter reviewed role route rtfbytes scenario service "
    "stereo subrole target transport trigger usedboosting version words ";

std::vector<std::string> words(std::string_view text) {
  std::istringstream stream{std::string(text)};
  std::vector<std::string> list;
  for (std::string word; stream >> word;) list.push_back(word);
  return list;
}

std::string capitalized(std::string word) {
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

TEST(RedactionTest, EveryTableKeyHasItsTableClass) {
  struct Table {
    std::string_view keys;
    std::size_t count;
    KeyClass keyClass;
  };
  const Table tables[] = {
      {kContentKeys, 43, KeyClass::content}, {kIdentifierKeys, 56, KeyClass::identifier},
      {kPathKeys, 8, KeyClass::path},        {kUrlKeys, 3, KeyClass::url},
      {kSafeKeys, 451, KeyClass::safe},
  };
  for (const auto& table : tables) {
    const auto keys = words(table.keys);
    ASSERT_EQ(keys.size(), table.count);
    for (const auto& key : keys) EXPECT_EQ(DiagnosticLog::classifyMetadataKey(key), table.keyClass) << key;
  }
}

TEST(RedactionTest, WordListsDecideKeysOutsideTheTables) {
  struct List {
    std::string_view words;
    std::size_t count;
    KeyClass keyClass;
  };
  const List lists[] = {{kContentWords, 22, KeyClass::content}, {kSafeWords, 42, KeyClass::safe}};
  for (const auto& list : lists) {
    const auto all = words(list.words);
    ASSERT_EQ(all.size(), list.count);
    // Contained anywhere, in any letter case.
    for (const auto& word : all) {
      EXPECT_EQ(DiagnosticLog::classifyMetadataKey("xq" + capitalized(word) + "Zz"), list.keyClass) << word;
    }
  }
  const auto names = words(kSafeNames);
  ASSERT_EQ(names.size(), 40u);
  for (const auto& name : names) {
    EXPECT_EQ(DiagnosticLog::classifyMetadataKey(capitalized(name)), KeyClass::safe) << name;
  }
}

TEST(RedactionTest, RulesApplyInOrder) {
  struct Case {
    std::string_view key;
    KeyClass expected;
  };
  const Case cases[] = {
      {"dictatedText", KeyClass::content},
      {"userName", KeyClass::identifier},
      {"path", KeyClass::safe},
      {"cachePath", KeyClass::path},
      {"tempFolder", KeyClass::path},
      {"cacheDirectory", KeyClass::path},
      {"downloadURL", KeyClass::url},
      {"redirectUri", KeyClass::url},
      {"retryCount", KeyClass::safe},
      {"retryCountID", KeyClass::identifier},
      {"elapsedTotalMs", KeyClass::safe},
      {"foo", KeyClass::unknown},
      {"foo.bar", KeyClass::safe},
      {"true", KeyClass::safe},
      {"TRUE", KeyClass::unknown},
      {"xqAction", KeyClass::unknown},
      {"sessionKind", KeyClass::identifier},
      {"userIdentifierHint", KeyClass::identifier},
      {"previewPath", KeyClass::content},
  };
  for (const auto& c : cases) EXPECT_EQ(DiagnosticLog::classifyMetadataKey(c.key), c.expected) << c.key;
}

TEST(RedactionTest, ValuesAreReplacedByTheirClassMarker) {
  const std::string abc = "<redacted sha256=ba7816bf8f01cfea414140de length=3>";
  struct Case {
    std::string_view key, value;
    std::string expected;
  };
  const Case cases[] = {
      {"transcript", "hello world", "<redacted>"},
      {"dictatedText", "hello", "<redacted>"},
      {"foo", "bar", "<redacted>"},
      {"retryCount", "3", "3"},
      {"deviceID", "abc", abc},
      {"deviceID", "", "<empty>"},
      {"userName", "h\xc3\xa9llo",
       "<redacted sha256=" + DiagnosticLog::sha256Hex("h\xc3\xa9llo") + " length=5>"},
      {"deviceID", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
       "<redacted sha256=" + DiagnosticLog::sha256Hex("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa") + " length=1>"},
      {"logPath", "abc", "<redacted-path sha256=ba7816bf8f01cfea414140de>"},
      {"logPath", "", "<empty-path>"},
      {"url", "", "<empty-url>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiagnosticLog::redactMetadataValue(c.key, c.value), c.expected) << c.key << "=" << c.value;
  }
}

TEST(RedactionTest, AddressMarkersShowSchemeHostAndPathOnly) {
  struct Case {
    std::string_view key, value, expectedParts;
  };
  const Case cases[] = {
      {"url", "https://example.org/a/b?q=1", "scheme=https host=example.org path=/a/b"},
      {"callbackURL", "tavrin://auth/callback?code=secret#frag", "scheme=tavrin host=auth path=/callback"},
      {"redirectURI", "https://user:pw@h.example:8443", "scheme=https host=h.example"},
      {"url", "mailto:someone@example.org", "scheme=mailto path=someone@example.org"},
      {"url", "relative/page", "path=relative/page"},
      {"downloadURL", "?only=query", ""},
  };
  for (const auto& c : cases) {
    const auto digest = DiagnosticLog::sha256Hex(c.value);
    const std::string parts = c.expectedParts.empty() ? "" : std::string(c.expectedParts) + " ";
    EXPECT_EQ(DiagnosticLog::redactMetadataValue(c.key, c.value),
              "<redacted-url " + parts + "sha256=" + digest + ">")
        << c.value;
  }
  for (const std::string_view unparsable : {"not a url", "http://bad host/", "https://h/%zz", "1http://h"}) {
    EXPECT_EQ(DiagnosticLog::redactMetadataValue("callbackURL", unparsable),
              "<redacted-url sha256=" + DiagnosticLog::sha256Hex(unparsable) + ">")
        << unparsable;
  }
}

TEST(RedactionTest, DigestIsTheFirst24HexDigitsOfSha256) {
  EXPECT_EQ(DiagnosticLog::sha256Hex("abc"), "ba7816bf8f01cfea414140de");
  EXPECT_EQ(DiagnosticLog::sha256Hex(""), "e3b0c44298fc1c149afbf4c8");
}

TEST(RedactionTest, TheAccessibilityCallRecordsKeepTheirOwnFields) {
  const DiagnosticLog::Metadata metadata{
      {"axError", "-25204"}, {"attribute", "AXFocusedUIElement"}, {"mainThreadAbandoned", "true"}};
  EXPECT_EQ(DiagnosticLog::redactMetadata(metadata), metadata);
}

TEST(RedactionTest, MetadataKeepsKeysAndRedactsEveryValue) {
  const DiagnosticLog::Metadata metadata{
      {"transcript", "secret words"}, {"durationMs", "120"}, {"deviceID", "abc"}};
  const DiagnosticLog::Metadata expected{{"transcript", "<redacted>"},
                                         {"durationMs", "120"},
                                         {"deviceID", "<redacted sha256=ba7816bf8f01cfea414140de length=3>"}};
  EXPECT_EQ(DiagnosticLog::redactMetadata(metadata), expected);
}

}  // namespace
}  // namespace tavrin::foundation
