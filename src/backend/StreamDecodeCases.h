#pragma once
// The decode tables of the stream events and error bodies, shared by their tests and
// by the test that keeps the fuzz corpus seeded with every one of these inputs.
// Test code only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/TavrinAskDraftStreamEvent.h"
#include "backend/TavrinAssistantRunStreamEvent.h"
#include "backend/TavrinErrorEnvelopes.h"

namespace tavrin::backend::testing {

template <class Event>
struct EventCase {
  std::string name;
  std::string json;
  std::optional<Event> expected;  // absent: the line must fail to decode
};

// One body per line of the error-envelope tests, with whether each envelope reads it.
struct ErrorBodyCase {
  std::string name;
  std::string json;
  std::optional<TavrinAIErrorEnvelope> ai;
  std::optional<TavrinGenericErrorEnvelope> generic;
  std::optional<TavrinHTTPErrorEnvelope> http;
};

std::vector<EventCase<TavrinAskDraftStreamEvent>> askDraftStreamCases();
std::vector<EventCase<TavrinAssistantTurnStreamEvent>> turnStreamCases();
std::vector<EventCase<TavrinAssistantRunStreamEvent>> runStreamCases();
std::vector<ErrorBodyCase> errorBodyCases();

// Every JSON input of the tables above.
std::vector<std::string> allStreamDecodeInputs();

}  // namespace tavrin::backend::testing
