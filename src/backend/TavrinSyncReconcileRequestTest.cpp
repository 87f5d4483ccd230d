#include "backend/TavrinSyncReconcileRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;
using testing::encode;
using testing::utc;

const std::string kSnippetId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

TEST(TavrinSyncedItems, EncodeKeysInFieldOrderAndRoundTrip) {
  auto roundTrips = []<class T>(const T& value, const std::string& json) {
    EXPECT_EQ(encode(value), json);
    EXPECT_EQ(decode<T>(json), value);
  };
  roundTrips(
      TavrinSyncedSnippet{
          kSnippetId, "my address", {}, SnippetKind::insert, "1 Main St", utc(2026, 3, 1, 8, 5, 9)},
      R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","triggerPhrase":"my address","aliases":[],)"
      R"("kind":"insert","content":"1 Main St","updatedAt":"2026-03-01T08:05:09Z"})");
  roundTrips(TavrinSyncedSnippet{"s",
                                 "sign off",
                                 {"signature", "sig"},
                                 SnippetKind::rewrite,
                                 "Best,\nSam",
                                 utc(2026, 3, 1, 8, 5, 9)},
             R"({"id":"s","triggerPhrase":"sign off","aliases":["signature","sig"],"kind":"rewrite",)"
             R"("content":"Best,\nSam","updatedAt":"2026-03-01T08:05:09Z"})");
  roundTrips(TavrinSyncedSnippetDelete{kSnippetId, utc(2026, 3, 2, 0, 0, 0)},
             R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","deletedAt":"2026-03-02T00:00:00Z"})");
  roundTrips(TavrinSyncedVocabularyEntry{"v1", "Kubernetes", {}, utc(2026, 3, 1, 8, 5, 9)},
             R"({"id":"v1","term":"Kubernetes","updatedAt":"2026-03-01T08:05:09Z"})");
  roundTrips(TavrinSyncedVocabularyEntry{"v1", "Kubernetes", "", utc(2026, 3, 1, 8, 5, 9)},
             R"({"id":"v1","term":"Kubernetes","description":"","updatedAt":"2026-03-01T08:05:09Z"})");
  roundTrips(TavrinSyncedVocabularyDelete{"v2", utc(2026, 3, 2, 0, 0, 0)},
             R"({"id":"v2","deletedAt":"2026-03-02T00:00:00Z"})");
}

TEST(TavrinSyncedSnippet, AliasesDefaultToEmptyAndKindIsStrict) {
  const std::string tail = R"("kind":"insert","content":"c","updatedAt":"2026-03-01T08:05:09Z"})";
  for (const auto& aliases : {std::string{}, std::string{R"("aliases":null,)"}}) {
    const auto snippet = decode<TavrinSyncedSnippet>(R"({"id":"s","triggerPhrase":"t",)" + aliases + tail);
    EXPECT_TRUE(snippet.aliases.empty());
    EXPECT_EQ(encode(snippet), R"({"id":"s","triggerPhrase":"t","aliases":[],)" + tail);
  }
  for (const auto& kind : {"Insert", "paste", ""}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(decodes<TavrinSyncedSnippet>(std::string(R"({"id":"s","triggerPhrase":"t","kind":")") +
                                              kind +
                                              R"(","content":"c","updatedAt":"2026-03-01T08:05:09Z"})"));
  }
  EXPECT_FALSE(decodes<TavrinSyncedSnippet>(
      R"({"id":"s","triggerPhrase":"t","aliases":[1],"kind":"insert","content":"c","updatedAt":"2026-03-01T08:05:09Z"})"));
  EXPECT_NE((TavrinSyncedVocabularyEntry{"v", "t", {}, {}}), (TavrinSyncedVocabularyEntry{"v", "t", "", {}}));
}

TEST(TavrinSyncReconcileRequest, WritesAllSixKeysEvenWhenEmpty) {
  EXPECT_EQ(encode(TavrinSyncReconcileRequest{}),
            R"({"snippetsCursor":0,"vocabularyCursor":0,"snippetUpserts":[],"snippetDeletes":[],)"
            R"("vocabularyUpserts":[],"vocabularyDeletes":[]})");
  const TavrinSyncReconcileRequest request{
      41,
      9007199254740993,
      {{"s", "t", {}, SnippetKind::insert, "c", utc(2026, 3, 1, 8, 5, 9)}},
      {{"d", utc(2026, 3, 1, 8, 5, 10)}},
      {{"v", "term", "note", utc(2026, 3, 1, 8, 5, 11)}},
      {{"w", utc(2026, 3, 1, 8, 5, 12)}}};
  const std::string json =
      R"({"snippetsCursor":41,"vocabularyCursor":9007199254740993,"snippetUpserts":[{"id":"s","triggerPhrase":"t",)"
      R"("aliases":[],"kind":"insert","content":"c","updatedAt":"2026-03-01T08:05:09Z"}],"snippetDeletes":[{"id":"d",)"
      R"("deletedAt":"2026-03-01T08:05:10Z"}],"vocabularyUpserts":[{"id":"v","term":"term","description":"note",)"
      R"("updatedAt":"2026-03-01T08:05:11Z"}],"vocabularyDeletes":[{"id":"w","deletedAt":"2026-03-01T08:05:12Z"}]})";
  EXPECT_EQ(encode(request), json);
  EXPECT_EQ(decode<TavrinSyncReconcileRequest>(json), request);
}

TEST(TavrinSyncResponses, ReadWholeAnswersAndFailOnAnyBadItem) {
  const std::string reconcile =
      R"({"sync":{"enabled":true},"snippetUpserts":[],"snippetDeletes":[{"id":"d","deletedAt":"2026-03-01T08:05:10Z"}],)"
      R"("vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":0,"vocabularyCursor":7,"schema":2})";
  EXPECT_EQ(decode<TavrinSyncReconcileResponse>(reconcile),
            (TavrinSyncReconcileResponse{{true, {}}, {}, {{"d", utc(2026, 3, 1, 8, 5, 10)}}, {}, {}, 0, 7}));
  const std::string bootstrap =
      R"({"sync":{"enabled":false,"lastSyncedAt":"2026-02-01T00:00:00Z"},"snippets":[],"vocabulary":[)"
      R"({"id":"v","term":"t","description":null,"updatedAt":"2026-03-01T08:05:09Z"}],"snippetsCursor":3,"vocabularyCursor":4})";
  const TavrinSyncBootstrapResponse expected{
      {false, utc(2026, 2, 1, 0, 0, 0)}, {}, {{"v", "t", {}, utc(2026, 3, 1, 8, 5, 9)}}, 3, 4};
  EXPECT_EQ(decode<TavrinSyncBootstrapResponse>(bootstrap), expected);
  EXPECT_EQ(decode<TavrinSyncBootstrapResponse>(encode(expected)), expected);

  for (
      const auto json : {
          R"({"sync":{"enabled":true},"snippetUpserts":[],"snippetDeletes":[],"vocabularyUpserts":[],"snippetsCursor":0,"vocabularyCursor":0})",
          R"({"sync":{"enabled":true},"snippetUpserts":[],"snippetDeletes":[],"vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":"0","vocabularyCursor":0})",
          R"({"sync":{"enabled":true},"snippetUpserts":{},"snippetDeletes":[],"vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":0,"vocabularyCursor":0})",
          R"({"sync":{"enabled":true},"snippetUpserts":[{"id":"s","triggerPhrase":"t","kind":"Insert","content":"c","updatedAt":"2026-03-01T08:05:09Z"}],"snippetDeletes":[],"vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":0,"vocabularyCursor":0})",
          R"({"sync":{"enabled":true},"snippetUpserts":[],"snippetDeletes":[{"id":"d","deletedAt":"2026-03-01T08:05:10.250Z"}],"vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":0,"vocabularyCursor":0})",
          R"({"sync":{"enabled":true},"snippetUpserts":[],"snippetDeletes":[{"id":"d","deletedAt":"yesterday"}],"vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":0,"vocabularyCursor":0})",
          R"({"sync":{"enabled":true},"snippetUpserts":[],"snippetDeletes":[],"vocabularyUpserts":[],"vocabularyDeletes":[],"snippetsCursor":1.0,"vocabularyCursor":0})",
      }) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decodes<TavrinSyncReconcileResponse>(json));
  }
}

}  // namespace
}  // namespace tavrin::backend
