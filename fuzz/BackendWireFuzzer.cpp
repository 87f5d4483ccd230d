// Feeds arbitrary bytes to every decoder that reads what the backend sends on a
// failure or a stream: the three stream events and the three error bodies, and turns
// whatever reads into the error a client would report. A decoder may only succeed or
// throw its decoding error; anything else (a crash, a sanitizer report, another
// exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/TavrinAskDraftStreamEvent.h"
#include "backend/TavrinAssistantRunStreamEvent.h"
#include "backend/TavrinErrorEnvelopes.h"
#include "backend/TavrinJSON.h"

namespace {

using namespace tavrin::backend;

template <class T, class Use>
void tryDecode(std::string_view bytes, Use use) {
  try {
    use(TavrinJSON::decoder.decode<T>(bytes));
  } catch (const TavrinJSON::DecodingError&) {
  }
}

void reportError(const TavrinAssistantTurnStreamError& error) {
  const auto apiError = error.apiError();
  (void)apiError.errorDescription();
  (void)apiError.cloudErrorCode();
  (void)apiError.failureClass();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tryDecode<TavrinAskDraftStreamEvent>(bytes, [](const TavrinAskDraftStreamEvent& event) {
    if (const auto* error = std::get_if<TavrinAskDraftStreamEvent::Error>(&event.event))
      reportError(error->error);
  });
  tryDecode<TavrinAssistantTurnStreamEvent>(bytes, [](const TavrinAssistantTurnStreamEvent& event) {
    if (const auto* error = std::get_if<assistantstream::Error>(&event.event)) reportError(error->error);
  });
  tryDecode<TavrinAssistantRunStreamEvent>(bytes, [](const TavrinAssistantRunStreamEvent&) {});
  tryDecode<TavrinAIErrorEnvelope>(bytes, [](const TavrinAIErrorEnvelope& body) { reportError(body.error); });
  tryDecode<TavrinGenericErrorEnvelope>(bytes, [](const TavrinGenericErrorEnvelope&) {});
  tryDecode<TavrinHTTPErrorEnvelope>(bytes, [](const TavrinHTTPErrorEnvelope&) {});
  return 0;
}
