#pragma once
// The three standing writing instructions of the Ask assistant (general writing, e-mail,
// messaging): where each lives in the user defaults and on the backend, and which local
// edits the backend has not yet accepted. An edit sets the slot's unsaved mark; only a
// successful save of the slot's current text clears it; a load keeps a marked slot's text
// (and asks for it to be saved) instead of replacing it. Plain functions over the user
// defaults; main executor.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "backend/TavrinAssistantInstruction.h"
#include "foundation/UserDefaults.h"

namespace tavrin::ask {

enum class AssistantInstructionSlot { globalWriting, email, messaging };

struct AssistantInstructionSlotInfo {
  std::string_view defaultsKey;
  backend::TavrinAssistantInstructionScopeType scopeType;
  std::string_view scopeKey;
  std::string_view logScope;
  // Our own key: present while an edit of the slot waits for the backend to accept it.
  std::string_view unsavedKey;
};

inline constexpr std::array<AssistantInstructionSlot, 3> kAssistantInstructionSlots = {
    AssistantInstructionSlot::globalWriting, AssistantInstructionSlot::email,
    AssistantInstructionSlot::messaging};
inline constexpr std::string_view kAssistantInstructionsContractVersion = "assistant-instructions-v1";
inline constexpr std::size_t kMaxAssistantInstructionCharacters = 8000;

const AssistantInstructionSlotInfo& slotInfo(AssistantInstructionSlot slot);

// The slot's text in a loaded answer: its first instruction of the slot's scope, else empty.
std::string loadedInstructionText(const backend::TavrinAssistantInstructionsResponse& response,
                                  AssistantInstructionSlot slot);

class UnsavedInstructionEdits {
 public:
  explicit UnsavedInstructionEdits(foundation::UserDefaults& defaults) : defaults_(defaults) {}

  void markEdited(AssistantInstructionSlot slot);
  bool isEdited(AssistantInstructionSlot slot) const;
  // After a save of `savedText` succeeded: the mark goes only when that is still the text.
  void saveSucceeded(AssistantInstructionSlot slot, std::string_view savedText, std::string_view currentText);
  // The edit is dropped unsaved (the account it was made in signed out).
  void discard(AssistantInstructionSlot slot);

  struct LoadDecision {
    std::string text;
    // The local edit was kept and still has to reach the backend.
    bool saveLocalText = false;
  };
  // What a load puts into the slot: the loaded text, unless an unsaved edit is there.
  LoadDecision onLoad(AssistantInstructionSlot slot, std::string loadedText, std::string currentText) const;

 private:
  foundation::UserDefaults& defaults_;
};

}  // namespace tavrin::ask
