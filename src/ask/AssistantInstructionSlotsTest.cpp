#include "ask/AssistantInstructionSlots.h"

#include <gtest/gtest.h>

namespace tavrin::ask {
namespace {

using backend::TavrinAssistantInstruction;
using backend::TavrinAssistantInstructionScopeType;
using Slot = AssistantInstructionSlot;

TEST(AssistantInstructionSlotsTest, LoadedTextsComeFromTheSlotsOwnScope) {
  backend::TavrinAssistantInstructionsResponse response;
  response.instructions = {
      TavrinAssistantInstruction{TavrinAssistantInstructionScopeType::tool, "writing", "tool text", {}},
      TavrinAssistantInstruction{TavrinAssistantInstructionScopeType::context, "email", "Sign with Ada.", {}},
      TavrinAssistantInstruction{TavrinAssistantInstructionScopeType::context, "email", "second", {}},
  };
  EXPECT_EQ(loadedInstructionText(response, Slot::globalWriting), "");
  EXPECT_EQ(loadedInstructionText(response, Slot::email), "Sign with Ada.");
  EXPECT_EQ(loadedInstructionText(response, Slot::messaging), "");
  EXPECT_EQ(slotInfo(Slot::messaging).defaultsKey, "assistantInstructions.context.messaging");
}

// An edit the backend has not accepted survives loads until a save of that very text succeeds.
TEST(AssistantInstructionSlotsTest, AnUnsavedEditSurvivesALoadAndIsSavedInstead) {
  foundation::InMemoryUserDefaults defaults;
  UnsavedInstructionEdits edits(defaults);
  EXPECT_EQ(edits.onLoad(Slot::email, "server", "local").text, "server") << "no edit: the backend's text";

  edits.markEdited(Slot::email);
  const auto kept = edits.onLoad(Slot::email, "", "Be brief.");
  EXPECT_EQ(kept.text, "Be brief.");
  EXPECT_TRUE(kept.saveLocalText);
  EXPECT_FALSE(edits.isEdited(Slot::messaging));

  edits.saveSucceeded(Slot::email, "Be bri", "Be brief.");
  EXPECT_TRUE(edits.isEdited(Slot::email)) << "an older text reached the backend, not the current one";
  UnsavedInstructionEdits reopened(defaults);
  EXPECT_TRUE(reopened.isEdited(Slot::email)) << "the mark outlives the process";
  reopened.saveSucceeded(Slot::email, "Be brief.", "Be brief.");
  EXPECT_FALSE(edits.isEdited(Slot::email));
  EXPECT_EQ(edits.onLoad(Slot::email, "server", "Be brief.").text, "server");
}

}  // namespace
}  // namespace tavrin::ask
