#pragma once
// The user's standing writing instructions as the backend keeps them, one text per
// scope: the list answer, and the body and answer of saving one. Plain values, any
// thread.

#include <string>
#include <vector>

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class TavrinAssistantInstructionScopeType { global, context, tool, operation };

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantInstructionScopeType, (global, "global"), (context, "context"),
                      (tool, "tool"), (operation, "operation"))

struct TavrinAssistantInstruction {
  TavrinAssistantInstructionScopeType scopeType{};
  std::string scopeKey{};
  std::string content{};
  // As the backend writes it; never read as a date.
  std::string updatedAt{};
  bool operator==(const TavrinAssistantInstruction&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantInstruction, scopeType, scopeKey, content, updatedAt)
};

struct TavrinAssistantInstructionsResponse {
  std::string contractVersion{};
  std::vector<TavrinAssistantInstruction> instructions{};
  bool operator==(const TavrinAssistantInstructionsResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantInstructionsResponse, contractVersion, instructions)
};

struct TavrinAssistantInstructionUpsertRequest {
  std::string contractVersion{};
  TavrinAssistantInstructionScopeType scopeType{};
  std::string scopeKey{};
  std::string content{};
  bool operator==(const TavrinAssistantInstructionUpsertRequest&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantInstructionUpsertRequest, contractVersion, scopeType, scopeKey, content)
};

struct TavrinAssistantInstructionUpsertResponse {
  std::string contractVersion{};
  TavrinAssistantInstruction instruction{};
  bool operator==(const TavrinAssistantInstructionUpsertResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantInstructionUpsertResponse, contractVersion, instruction)
};

}  // namespace tavrin::backend
