#pragma once
// The three standing writing instructions of the assistant (general writing, e-mail,
// messaging): the published texts the Ask pane edits, their debounced saves to the backend
// and their load after a session was applied. Slot texts live in the settings store too.
// It needs the main loop, the settings store, the log and the account's tokens (AskAccount).
// Main executor only; its tasks hold it through the handle its owner sets (setLifetime).

#include <map>
#include <memory>
#include <string>

#include "app/ask/AskAccount.h"
#include "app/state/AppStateEnums.h"
#include "backend/TavrinAssistantInstruction.h"
#include "foundation/LogWriter.h"
#include "foundation/UserDefaults.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::app {

class AssistantInstructions {
  runtime::RunLoop& main_;

 public:
  AssistantInstructions(runtime::RunLoop& main, foundation::UserDefaults& defaults, foundation::LogWriter log,
                        AskAccount& account);
  AssistantInstructions(const AssistantInstructions&) = delete;
  AssistantInstructions& operator=(const AssistantInstructions&) = delete;
  // The handle the debounced saves hold: one sharing its owner's lifetime. Set once, before any save.
  void setLifetime(std::weak_ptr<AssistantInstructions> self) { self_ = std::move(self); }
  // Cancels the pending saves; run by the owner's teardown.
  void cancelTasks();

  runtime::Published<std::string> assistantGlobalInstructions{main_, {}};
  runtime::Published<std::string> assistantEmailInstructions{main_, {}};
  runtime::Published<std::string> assistantMessagingInstructions{main_, {}};
  const runtime::Published<std::string>& assistantInstructions(AssistantInstructionSlot slot) const;
  // Reads the stored texts; no save follows.
  void hydrate();

  // The editor's setters: the text is cut to its limit, stored, marked unsaved and saved
  // after a pause in typing.
  void updateAssistantGlobalInstructions(std::string text);
  void updateAssistantEmailInstructions(std::string text);
  void updateAssistantMessagingInstructions(std::string text);
  void updateAssistantInstructions(AssistantInstructionSlot slot, std::string text);
  // Never throws; `reason` is the bare trigger ("session_state_applied").
  runtime::Task<> loadAssistantInstructions(std::string reason);
  void applyLoadedAssistantInstructions(std::string text, AssistantInstructionSlot slot);
  // At sign-out: pending saves cancelled, unsaved edits dropped and their slots emptied.
  void discardUnsavedAssistantInstructions();
  // The pending debounced save of each slot; a finished one stays until replaced.
  const std::map<AssistantInstructionSlot, runtime::TaskHandle<>>& assistantInstructionSaveTasks() const {
    return assistantInstructionSaveTasks_;
  }

 private:
  runtime::Published<std::string>& publishedText(AssistantInstructionSlot slot);
  void scheduleAssistantInstructionSave(AssistantInstructionSlot slot, std::string text);
  runtime::Task<> saveAssistantInstruction(AssistantInstructionSlot slot, std::string text);
  runtime::Task<backend::TavrinAssistantInstructionsResponse> fetchAssistantInstructions(
      std::string accessToken);

  foundation::UserDefaults& defaults_;
  foundation::LogWriter log_;
  AskAccount& account_;
  std::weak_ptr<AssistantInstructions> self_;
  std::map<AssistantInstructionSlot, runtime::TaskHandle<>> assistantInstructionSaveTasks_;
};

}  // namespace tavrin::app
