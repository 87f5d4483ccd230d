// Feeds arbitrary bytes to every decoder that reads what the backend sends on a
// failure or a stream: the Ask stream line, the turn and run stream events and the
// three error bodies, and turns whatever reads into the error a client would report.
// A decoder may only succeed or throw its decoding error; anything else (a crash, a
// sanitizer report, another exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/TavrinAskDraftStreamEvent.h"
#include "backend/TavrinAssistantRunStreamEvent.h"
#include "backend/TavrinErrorEnvelopes.h"
#include "backend/TavrinJSON.h"

namespace {

using namespace tavrin::backend;

void report(const TavrinAssistantTurnStreamError& error) {
  const auto apiError = error.apiError();
  (void)apiError.errorDescription();
  (void)apiError.cloudErrorCode();
  (void)apiError.failureClass();
}

void report(const TavrinAskDraftStreamEvent& event) {
  if (const auto* error = std::get_if<TavrinAskDraftStreamEvent::Error>(&event.event)) report(error->error);
}

void report(const TavrinAssistantTurnStreamEvent& event) {
  if (const auto* error = std::get_if<assistantstream::Error>(&event.event)) report(error->error);
}

void report(const TavrinAssistantRunStreamEvent& event) {
  if (const auto* error = std::get_if<assistantstream::Error>(&event.event)) report(error->error);
}

void report(const TavrinAIErrorEnvelope& body) { report(body.error); }
void report(const TavrinGenericErrorEnvelope&) {}
void report(const TavrinHTTPErrorEnvelope&) {}

template <class T>
void decodeAndReport(std::string_view bytes) {
  try {
    report(TavrinJSON::decoder.decode<T>(bytes));
  } catch (const TavrinJSON::DecodingError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    if (const auto event = TavrinAskDraftStreamEvent::fromLine(bytes)) report(*event);
  } catch (const TavrinJSON::DecodingError&) {
  }
  decodeAndReport<TavrinAssistantTurnStreamEvent>(bytes);
  decodeAndReport<TavrinAssistantRunStreamEvent>(bytes);
  decodeAndReport<TavrinAIErrorEnvelope>(bytes);
  decodeAndReport<TavrinGenericErrorEnvelope>(bytes);
  decodeAndReport<TavrinHTTPErrorEnvelope>(bytes);
  return 0;
}
