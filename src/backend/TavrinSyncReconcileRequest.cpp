#include "backend/TavrinSyncReconcileRequest.h"

namespace tavrin::backend {

using foundation::JsonObjectReader;
using foundation::JsonObjectWriter;

// Coded by hand for its one defaulted field: a missing or null "aliases" reads as
// the empty list, and the list is always written.
Json tavrinJsonEncode(const TavrinSyncedSnippet& snippet, JsonEncoder& encoder) {
  return JsonObjectWriter{encoder}
      .field("id", snippet.id)
      .field("triggerPhrase", snippet.triggerPhrase)
      .field("aliases", snippet.aliases)
      .field("kind", snippet.kind)
      .field("content", snippet.content)
      .field("updatedAt", snippet.updatedAt)
      .take();
}

TavrinSyncedSnippet tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                     std::type_identity<TavrinSyncedSnippet>) {
  const JsonObjectReader object{decoder, json};
  TavrinSyncedSnippet snippet;
  snippet.id = object.field<std::string>("id");
  snippet.triggerPhrase = object.field<std::string>("triggerPhrase");
  object.fieldIfPresent("aliases", snippet.aliases);
  snippet.kind = object.field<SnippetKind>("kind");
  snippet.content = object.field<std::string>("content");
  snippet.updatedAt = object.field<WireDate>("updatedAt");
  return snippet;
}

}  // namespace tavrin::backend
