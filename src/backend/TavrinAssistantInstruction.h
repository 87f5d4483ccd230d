#pragma once
// The user's standing writing instructions as the backend keeps them, one text per
// scope: the list answer, and the body and answer of saving one. Plain values, any
// thread.

#include <string>
#include <vector>

#include "backend/WireEnum.h"

namespace tavrin::backend {

enum class TavrinAssistantInstructionScopeType { global, context, tool, operation };

template <>
struct WireValues<TavrinAssistantInstructionScopeType> {
  using E = TavrinAssistantInstructionScopeType;
  static constexpr std::array table{
      std::pair{E::global, std::string_view{"global"}},
      std::pair{E::context, std::string_view{"context"}},
      std::pair{E::tool, std::string_view{"tool"}},
      std::pair{E::operation, std::string_view{"operation"}},
  };
};

struct TavrinAssistantInstruction {
  TavrinAssistantInstructionScopeType scopeType{};
  std::string scopeKey;
  std::string content;
  // As the backend writes it; never read as a date.
  std::string updatedAt;
  bool operator==(const TavrinAssistantInstruction&) const = default;
};

struct TavrinAssistantInstructionsResponse {
  std::string contractVersion;
  std::vector<TavrinAssistantInstruction> instructions;
  bool operator==(const TavrinAssistantInstructionsResponse&) const = default;
};

struct TavrinAssistantInstructionUpsertRequest {
  std::string contractVersion;
  TavrinAssistantInstructionScopeType scopeType{};
  std::string scopeKey;
  std::string content;
  bool operator==(const TavrinAssistantInstructionUpsertRequest&) const = default;
};

struct TavrinAssistantInstructionUpsertResponse {
  std::string contractVersion;
  TavrinAssistantInstruction instruction;
  bool operator==(const TavrinAssistantInstructionUpsertResponse&) const = default;
};

}  // namespace tavrin::backend
