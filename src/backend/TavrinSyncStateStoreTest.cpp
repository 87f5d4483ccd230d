#include "backend/TavrinSyncStateStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tavrin::backend {
namespace {

using namespace std::chrono_literals;

foundation::UserDefaultsData bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string storedText(const foundation::UserDefaults& defaults) {
  const auto data = defaults.data(TavrinSyncStateStore::kStorageKey);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST(TavrinSyncStateStoreTest, AFirstLoadIsTheEmptyState) {
  foundation::UserDefaults defaults;
  EXPECT_EQ(TavrinSyncStateStore(defaults).load(), TavrinSyncState{});
}

TEST(TavrinSyncStateStoreTest, SaveWritesTheFourKeysAndLoadReadsThemBack) {
  foundation::UserDefaults defaults;
  TavrinSyncStateStore store(defaults);
  const WireDate deleted{std::chrono::sys_days{std::chrono::March / 1 / 2026} + 8h + 5min + 9s};
  TavrinSyncState state{42, 7, {{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", deleted}}, {{"term-1", deleted}}};
  store.save(state);
  EXPECT_EQ(
      storedText(defaults),
      R"({"snippetsCursor":42,"vocabularyCursor":7,)"
      R"("snippetDeletes":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","deletedAt":"2026-03-01T08:05:09Z"}],)"
      R"("vocabularyDeletes":[{"id":"term-1","deletedAt":"2026-03-01T08:05:09Z"}]})");
  EXPECT_EQ(store.load(), state);
  store.save(TavrinSyncState{});
  EXPECT_EQ(storedText(defaults),
            R"({"snippetsCursor":0,"vocabularyCursor":0,"snippetDeletes":[],"vocabularyDeletes":[]})");
}

TEST(TavrinSyncStateStoreTest, ADocumentThatDoesNotReadWholeIsTheEmptyStateAndStaysStored) {
  const char* documents[] = {
      R"({"snippetsCursor":3,"vocabularyCursor":4,"snippetDeletes":[]})",
      R"({"snippetsCursor":3,"vocabularyCursor":4,"snippetDeletes":[{"id":"a","deletedAt":"2026-03-01T08:05:09.250Z"}],"vocabularyDeletes":[]})",
      R"({"snippetsCursor":"3","vocabularyCursor":4,"snippetDeletes":[],"vocabularyDeletes":[]})",
      R"({"snippetsCursor":3,"vocabularyCursor":4,"snippetDeletes":null,"vocabularyDeletes":[]})",
      R"(not json)",
      "",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    foundation::UserDefaults defaults;
    defaults.setObject(TavrinSyncStateStore::kStorageKey, bytes(document));
    EXPECT_EQ(TavrinSyncStateStore(defaults).load(), TavrinSyncState{});
    EXPECT_EQ(storedText(defaults), document);
  }
}

TEST(TavrinSyncStateStoreTest, AValueThatIsNotDataIsTheEmptyState) {
  foundation::UserDefaults defaults;
  defaults.setString(
      TavrinSyncStateStore::kStorageKey,
      R"({"snippetsCursor":3,"vocabularyCursor":4,"snippetDeletes":[],"vocabularyDeletes":[]})");
  EXPECT_EQ(TavrinSyncStateStore(defaults).load(), TavrinSyncState{});
}

TEST(TavrinSyncStateStoreTest, ClearRemovesTheKey) {
  foundation::UserDefaults defaults;
  TavrinSyncStateStore store(defaults);
  store.save(TavrinSyncState{5, 6, {}, {}});
  store.clear();
  EXPECT_FALSE(defaults.contains(TavrinSyncStateStore::kStorageKey));
  EXPECT_EQ(store.load(), TavrinSyncState{});
}

TEST(TavrinSyncStateStoreTest, UpdatesFromManyThreadsLoseNoTombstone) {
  foundation::UserDefaults defaults;
  TavrinSyncStateStore store(defaults);
  constexpr int kThreads = 8, kUpdates = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kUpdates; ++i) {
        store.update([&](TavrinSyncState& state) {
          state.vocabularyDeletes.push_back({std::to_string(t) + "-" + std::to_string(i), {}});
          ++state.vocabularyCursor;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto state = store.load();
  EXPECT_EQ(state.vocabularyDeletes.size(), std::size_t{kThreads * kUpdates});
  EXPECT_EQ(state.vocabularyCursor, kThreads * kUpdates);
}

}  // namespace
}  // namespace tavrin::backend
