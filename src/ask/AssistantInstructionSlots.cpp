#include "ask/AssistantInstructionSlots.h"

namespace tavrin::ask {

using backend::TavrinAssistantInstructionScopeType;

const AssistantInstructionSlotInfo& slotInfo(AssistantInstructionSlot slot) {
  static constexpr std::array<AssistantInstructionSlotInfo, 3> kInfo = {{
      {"assistantInstructions.globalWriting", TavrinAssistantInstructionScopeType::global, "writing",
       "global_writing", "assistantInstructions.unsaved.globalWriting"},
      {"assistantInstructions.context.email", TavrinAssistantInstructionScopeType::context, "email", "email",
       "assistantInstructions.unsaved.email"},
      {"assistantInstructions.context.messaging", TavrinAssistantInstructionScopeType::context, "messaging",
       "messaging", "assistantInstructions.unsaved.messaging"},
  }};
  return kInfo[static_cast<std::size_t>(slot)];
}

std::string loadedInstructionText(const backend::TavrinAssistantInstructionsResponse& response,
                                  AssistantInstructionSlot slot) {
  const auto& info = slotInfo(slot);
  for (const auto& instruction : response.instructions)
    if (instruction.scopeType == info.scopeType && instruction.scopeKey == info.scopeKey)
      return instruction.content;
  return {};
}

void UnsavedInstructionEdits::markEdited(AssistantInstructionSlot slot) {
  defaults_.setBool(slotInfo(slot).unsavedKey, true);
}

bool UnsavedInstructionEdits::isEdited(AssistantInstructionSlot slot) const {
  return defaults_.boolean(slotInfo(slot).unsavedKey, false);
}

void UnsavedInstructionEdits::saveSucceeded(AssistantInstructionSlot slot, std::string_view savedText,
                                            std::string_view currentText) {
  if (savedText == currentText) defaults_.remove(slotInfo(slot).unsavedKey);
}

void UnsavedInstructionEdits::discard(AssistantInstructionSlot slot) {
  defaults_.remove(slotInfo(slot).unsavedKey);
}

UnsavedInstructionEdits::LoadDecision UnsavedInstructionEdits::onLoad(AssistantInstructionSlot slot,
                                                                      std::string loadedText,
                                                                      std::string currentText) const {
  if (!isEdited(slot)) return {std::move(loadedText), false};
  return {std::move(currentText), true};
}

}  // namespace tavrin::ask
