#pragma once
// The snippet and vocabulary synchronisation: the items as they travel (upserts and
// tombstones), the bootstrap answer, and the reconcile request and answer with their
// cursors. The tombstones are also the form the device keeps its pending deletions in.
// Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/SnippetKind.h"
#include "backend/TavrinSessionEnvelope.h"

namespace tavrin::backend {

struct TavrinSyncedSnippet {
  std::string id{};
  std::string triggerPhrase{};
  // A missing key or null reads as the empty list; always written.
  std::vector<std::string> aliases{};
  SnippetKind kind{};
  std::string content{};
  WireDate updatedAt{};
  bool operator==(const TavrinSyncedSnippet&) const = default;

  friend Json tavrinJsonEncode(const TavrinSyncedSnippet& snippet, JsonEncoder& encoder);
  friend TavrinSyncedSnippet tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                              std::type_identity<TavrinSyncedSnippet>);
};

struct TavrinSyncedSnippetDelete {
  std::string id{};
  WireDate deletedAt{};
  bool operator==(const TavrinSyncedSnippetDelete&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncedSnippetDelete, id, deletedAt)
};

struct TavrinSyncedVocabularyEntry {
  std::string id{};
  std::string term{};
  std::optional<std::string> description{};
  WireDate updatedAt{};
  bool operator==(const TavrinSyncedVocabularyEntry&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncedVocabularyEntry, id, term, description, updatedAt)
};

struct TavrinSyncedVocabularyDelete {
  std::string id{};
  WireDate deletedAt{};
  bool operator==(const TavrinSyncedVocabularyDelete&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncedVocabularyDelete, id, deletedAt)
};

struct TavrinSyncBootstrapResponse {
  TavrinSyncSummary sync{};
  std::vector<TavrinSyncedSnippet> snippets{};
  std::vector<TavrinSyncedVocabularyEntry> vocabulary{};
  std::int64_t snippetsCursor = 0;
  std::int64_t vocabularyCursor = 0;
  bool operator==(const TavrinSyncBootstrapResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncBootstrapResponse, sync, snippets, vocabulary, snippetsCursor,
                     vocabularyCursor)
};

struct TavrinSyncReconcileRequest {
  std::int64_t snippetsCursor = 0;
  std::int64_t vocabularyCursor = 0;
  std::vector<TavrinSyncedSnippet> snippetUpserts{};
  std::vector<TavrinSyncedSnippetDelete> snippetDeletes{};
  std::vector<TavrinSyncedVocabularyEntry> vocabularyUpserts{};
  std::vector<TavrinSyncedVocabularyDelete> vocabularyDeletes{};
  bool operator==(const TavrinSyncReconcileRequest&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncReconcileRequest, snippetsCursor, vocabularyCursor, snippetUpserts,
                     snippetDeletes, vocabularyUpserts, vocabularyDeletes)
};

struct TavrinSyncReconcileResponse {
  TavrinSyncSummary sync{};
  std::vector<TavrinSyncedSnippet> snippetUpserts{};
  std::vector<TavrinSyncedSnippetDelete> snippetDeletes{};
  std::vector<TavrinSyncedVocabularyEntry> vocabularyUpserts{};
  std::vector<TavrinSyncedVocabularyDelete> vocabularyDeletes{};
  std::int64_t snippetsCursor = 0;
  std::int64_t vocabularyCursor = 0;
  bool operator==(const TavrinSyncReconcileResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncReconcileResponse, sync, snippetUpserts, snippetDeletes, vocabularyUpserts,
                     vocabularyDeletes, snippetsCursor, vocabularyCursor)
};

}  // namespace tavrin::backend
