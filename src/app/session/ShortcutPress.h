#pragma once
// What a shortcut press, release, cancel, promotion or review key does before a capture starts:
// the start gates in their order, the account preflight of an Ask press, the linked hands-free
// promotion, the press's context read of the desktop and the review keys' pairing. It owns
// those pending steps and the context capture it builds on first use; it starts, stops and
// cancels captures through the capture session, whose published state it reads. It needs the
// main executor, the log, the capture session, the audio input, the pill, Ask and the account,
// and the reachability, paster and desktop a press reads; the app state's concerns through
// ShortcutPressNeighbours. Main executor only; owned by the app state through a shared_ptr;
// its preflight tasks hold it weakly.

#include <memory>
#include <optional>
#include <string_view>

#include "app/session/KeyPressDesktop.h"
#include "app/session/ReviewKeyGate.h"
#include "app/session/ShortcutPressNeighbours.h"
#include "app/state/AppStateEnums.h"
#include "app/state/PillErrorState.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/Uuid.h"
#include "insertion/ContextCapture.h"
#include "insertion/SecureInputGuard.h"
#include "insertion/TextPasting.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

class Account;
class Ask;
class AudioInput;
class CaptureSession;
class NetworkReachabilityMonitoring;
class PillPresenter;

class ShortcutPress final : public std::enable_shared_from_this<ShortcutPress> {
 public:
  struct Services {
    runtime::RunLoop& main;
    foundation::LogWriter log;
    // Outlive this object: the session whose captures a press starts, and the neighbours.
    CaptureSession& session;
    ShortcutPressNeighbours& neighbours;
    // Outlive this object: the audio input a press may reset, the pill that shows its cards,
    // Ask, and the account an Ask press asks; the reachability, the paster and the desktop a
    // press reads may be absent.
    AudioInput& audioInput;
    PillPresenter& pillPresenter;
    Ask& ask;
    Account& account;
    std::shared_ptr<NetworkReachabilityMonitoring> reachability;
    std::shared_ptr<insertion::TextPasting> paster;
    std::shared_ptr<KeyPressDesktop> keyPressDesktop;
  };
  explicit ShortcutPress(Services services);
  ShortcutPress(const ShortcutPress&) = delete;
  ShortcutPress& operator=(const ShortcutPress&) = delete;

  // ---- The shortcut handlers, posted by the key listener's callbacks (ShortcutActions.cpp).
  // `tapped`: the press came as a tap (handleHotkeyTap): what it starts is hands-free.
  void handleHotkeyAction(shortcuts::HotkeyAction action, bool promotionHeld, bool cloudPreflightDone,
                          bool tapped = false);
  void handleHotkeyRelease(shortcuts::HotkeyAction action);
  // A key that counts only once released alone (the layout's AltGr as the Ask key) cannot be
  // held while the user speaks: its tap is its press and its release at once, starts a
  // hands-free capture with the press's context, and its next tap ends that capture.
  void handleHotkeyTap(shortcuts::HotkeyAction action);
  // The press did not count after all (another key came while an Ask key that must be pressed
  // alone was held): what it started ends without a trace.
  void handleHotkeyCancel(shortcuts::HotkeyAction action);
  void handlePromotionKeyDown(shortcuts::HotkeyAction action);
  // A held dictation becomes an Ask, with the Ask's context read now (KeyPressContext.cpp).
  void handlePromoteToCommand();
  // Escape: an error card shown is dismissed when it holds the keyboard; else a recording is
  // cancelled; else an answer card that holds the keyboard is closed with its stream.
  void dismissPillErrorOrCancel();
  // The Return review key while a card is shown.
  void handleReviewConfirm();
  // A Return (handleReviewConfirm) or Escape (dismissPillErrorOrCancel) press from the pill
  // panel or the shortcut listener; the same press reported by both acts once.
  void handleReviewKey(ReviewKey key, ReviewKeySource source);
  void handleTapTimeoutRecovery(shortcuts::HotkeyAction action);
  void handleStallWatchdogRecovery();

  // ---- The account's gate (RecordingGate.cpp). None when a capture for the action may start;
  // only captures that reach the backend ask the account.
  std::optional<RecordingGateFailure> recordingGateFailure(shortcuts::HotkeyAction action) const;

  // ---- The press's pending steps, for tests; the app state's teardown cancels the Ask
  // press's preflight tasks at its place in it.
  const std::optional<shortcuts::HotkeyAction>& pendingLinkedHandsFreePromotion() const {
    return pendingLinkedHandsFreePromotionAction;
  }
  const std::optional<foundation::Uuid>& pendingCapturePreflightID() const {
    return pendingTavrinCapturePreflightID;
  }
  void cancelCapturePreflightTasks();

 private:
  bool consumeLinkedHandsFreePromotion(shortcuts::HotkeyAction action);
  // Promotion and the account preflight of an Ask press (PromotionAndPreflight.cpp).
  void promotePushToTalkToToggle(std::string_view message);
  void runCloudPreflight(shortcuts::HotkeyAction action, bool promote, bool tapped);
  void cancelPendingCapturePreflight(std::optional<foundation::Uuid> id);
  // The press's context (KeyPressContext.cpp).
  KeyPressApplication readKeyPressApplication();
  // The evaluation of a focused secure field; none when the focus is not in one.
  std::optional<insertion::SecureInputGuard::Evaluation> focusedSecureFieldEvaluation(
      const KeyPressApplication& application);
  void blockRecordingForSecureInput(const foundation::DiagnosticLog::Metadata& evaluation,
                                    shortcuts::HotkeyAction action);
  // None: the press captures no context.
  std::optional<insertion::ContextCapture::Mode> contextCaptureMode(shortcuts::HotkeyAction action) const;
  // None without the desktop's pieces.
  insertion::ContextCapture* keyPressContextCapture();
  void startAssistantFollowUpCapture(shortcuts::HotkeyAction action, RecordingMode mode);
  void startCaptureWithPressContext(shortcuts::HotkeyAction action, RecordingMode mode);
  void publishCapturedContext(const insertion::ContextCapture::CaptureResult& captured,
                              const KeyPressApplication& application, bool isCommandMode);
  void showCommandUnavailable(std::string_view eventCode, std::string_view message,
                              std::string_view category);

  runtime::RunLoop& main_;
  foundation::EventLog log_;
  CaptureSession& session_;
  ShortcutPressNeighbours& neighbours_;
  AudioInput& audioInput_;
  PillPresenter& pillPresenter_;
  Ask& ask_;
  Account& account_;
  std::shared_ptr<NetworkReachabilityMonitoring> reachability_;
  std::shared_ptr<insertion::TextPasting> paster_;
  std::shared_ptr<KeyPressDesktop> keyPressDesktop_;

  // The dictation press that waits for its linked hands-free key, and the Ask press that waits
  // for the account's preflight, with the connecting notice shown while it takes.
  std::optional<shortcuts::HotkeyAction> pendingLinkedHandsFreePromotionAction;
  std::optional<shortcuts::HotkeyAction> pendingTavrinCapturePreflightAction;
  std::optional<foundation::Uuid> pendingTavrinCapturePreflightID;
  std::optional<runtime::TaskHandle<>> pendingTavrinCapturePreflightTask;
  std::optional<runtime::TaskHandle<>> pendingTavrinCapturePreflightFeedbackTask;
  // The context capture a press builds on first use and the review keys' pairing.
  std::unique_ptr<insertion::ContextCapture> keyPressContextCapture_;
  ReviewKeyGate reviewKeyGate_;
};

}  // namespace tavrin::app
