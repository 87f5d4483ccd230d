#include "backend/TavrinAssistantArtifactDraft.h"

namespace tavrin::backend {

Json tavrinJsonEncode(const TavrinAssistantArtifactDraft& draft, JsonEncoder& encoder) {
  return std::visit([&](const auto& payload) { return encoder.encode(payload); }, draft.draft);
}

// The calendar shape wins whenever it reads; otherwise the Things task shape. The
// errors of both attempts are dropped, so they run on a decoder of their own.
TavrinAssistantArtifactDraft tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                              std::type_identity<TavrinAssistantArtifactDraft>) {
  JsonDecoder attempt{decoder.options()};
  try {
    return {attempt.decode<TavrinAssistantCalendarEventDraft>(json)};
  } catch (const foundation::JsonDecodingError&) {
  }
  try {
    return {JsonDecoder{decoder.options()}.decode<TavrinAssistantThingsTaskDraft>(json)};
  } catch (const foundation::JsonDecodingError&) {
  }
  decoder.fail(foundation::JsonDecodingErrorCode::invalidValue, "Unsupported Assistant artifact draft.");
}

}  // namespace tavrin::backend
