#include "library/SnippetStore.h"

#include <gtest/gtest.h>

#include "foundation/DateForms.h"
#include "foundation/FileUserDefaults.h"
#include "foundation/Json.h"
#include "library/LibraryTestSupport.h"
#include "library/NormalizedEntryStrings.h"
#include "library/UnreadableCopy.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::library {
namespace {

using namespace std::chrono_literals;
using testing::freshTestFolder;
using testing::readFile;
using testing::uuidNumber;
using Strings = std::vector<std::string>;

constexpr std::string_view kKey = "commandModeSnippets";

Snippet storedSnippet(std::uint8_t n, std::string trigger, std::string content = "Kind regards",
                      Strings aliases = {}) {
  return Snippet{uuidNumber(n),         std::move(trigger), std::move(aliases),
                 Snippet::Kind::insert, std::move(content), {}};
}

foundation::UserDefaultsData snippetBytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string snippetTextOf(const foundation::UserDefaultsData& data) { return {data.begin(), data.end()}; }

class SnippetStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<SnippetStore> makeStore() {
    return std::make_unique<SnippetStore>(defaults, std::string(kKey), main, folder, notifications);
  }
  int postsObserved() const { return posts; }

  foundation::InMemoryUserDefaults defaults;
  runtime::VirtualExecutor main;
  runtime::NotificationCenter notifications;
  std::filesystem::path folder = freshTestFolder();
  int posts = 0;
  runtime::Subscription observer = notifications.addObserver(
      std::string(SnippetStore::didChangeNotification), [this](const runtime::Notification&) { ++posts; });
};

TEST(SnippetPhraseTest, NormalForm) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"  Signature! ", "signature"},
      {"Meeting   Notes...", "meeting notes"},
      {"wait . ?", "wait"},
      {"hello, world?!", "hello, world"},
      {"?!", ""},
      {"Sign\u2028\tOFF;", "sign off;"},
      {"\u1E9E", "\u00DF"},         // full lower-case mapping, whatever the locale
      {"Cafe\u0301", "caf\u00E9"},  // one normalisation form for equivalent texts
      {"ends with \u2026", "ends with \u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(SnippetStore::normalizedPhrase(c.input), c.expected) << c.input;
}

TEST(SnippetPhraseTest, NormalizedEntryStringsKeepFirstSpellingOfEachPhrase) {
  EXPECT_EQ(normalizedEntryStrings({"Hello  World", "hello world.", " ", "Hi"}),
            (Strings{"Hello World", "Hi"}));
  EXPECT_EQ(normalizedEntryStrings({}), Strings{});
  EXPECT_EQ(normalizedEntryStrings({"Hi", "hi!", "  "}), Strings{"Hi"});
}

TEST(SnippetPhraseTest, ParseAliases) {
  EXPECT_EQ(SnippetStore::parseAliases(" Sign off ,, thanks   again, "),
            (Strings{"Sign off", "thanks again"}));
  EXPECT_EQ(SnippetStore::parseAliases("a,a"), (Strings{"a", "a"}));
  EXPECT_EQ(SnippetStore::parseAliases(""), Strings{});
}

TEST(SnippetPhraseTest, TriggerPhraseEntriesDropEmptyFormsAndKeepDuplicates) {
  const auto entries =
      SnippetStore::triggerPhraseEntries(storedSnippet(1, "Sig!", "x", {"?", "sig", "Other"}), 4);
  EXPECT_EQ(entries, (std::vector<SnippetStore::TriggerPhraseEntry>{{"sig", 4}, {"sig", 4}, {"other", 4}}));
}

TEST(SnippetValidationTest, FirstFailingRuleGivesTheMessage) {
  struct Case {
    std::string name;
    std::vector<Snippet> list;
    std::size_t index;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"empty trigger", {storedSnippet(1, "!!!")}, 0, SnippetStore::kMessageAddSnippet},
      {"blank content", {storedSnippet(1, "Sign off", " \n \t")}, 0, SnippetStore::kMessageAddContent},
      {"alias equals trigger",
       {storedSnippet(1, "Sign off", "x", {"sign off."})},
       0,
       SnippetStore::kMessageNotUnique},
      {"empty alias ignored", {storedSnippet(1, "Sign off", "x", {"?"})}, 0, std::nullopt},
      {"later one clashes",
       {storedSnippet(1, "thanks"), storedSnippet(2, "thanks")},
       1,
       SnippetStore::kMessageUsedElsewhere},
      {"earlier one owns it", {storedSnippet(1, "thanks"), storedSnippet(2, "thanks")}, 0, std::nullopt},
      {"blank owner never blocks",
       {storedSnippet(1, "thanks", " "), storedSnippet(2, "thanks")},
       1,
       std::nullopt},
      {"alias clash",
       {storedSnippet(1, "hello", "x", {"Thanks"}), storedSnippet(2, "thanks!")},
       1,
       SnippetStore::kMessageUsedElsewhere},
  };
  for (const Case& c : cases) {
    const auto message = SnippetStore::validate(c.list[c.index], c.index, c.list);
    EXPECT_EQ(message, c.expected ? std::optional<std::string>(*c.expected) : std::nullopt) << c.name;
  }
}

TEST_F(SnippetStoreTest, RowValidationFollowsListOrder) {
  auto store = makeStore();
  store->setSnippets({storedSnippet(1, "thanks"), storedSnippet(2, "thanks")});
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(1)), std::nullopt);
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(2)), std::string(SnippetStore::kMessageUsedElsewhere));
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(9)), std::nullopt);
  store->deleteSnippet(uuidNumber(1));
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(2)), std::nullopt);

  store->setSnippets({storedSnippet(1, "thanks", ""), storedSnippet(2, "thanks")});
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(1)), std::string(SnippetStore::kMessageAddContent));
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(2)), std::nullopt);
}

TEST_F(SnippetStoreTest, ValidationForSavingComparesNewSnippetsAndKeepsEditsInPlace) {
  auto store = makeStore();
  store->setSnippets({storedSnippet(1, "first"), storedSnippet(2, "second"), storedSnippet(3, "third")});
  EXPECT_EQ(store->validationMessageForSaving(storedSnippet(4, "new", "x", {"Second"})),
            std::string(SnippetStore::kMessageUsedElsewhere));
  const Snippet edit = storedSnippet(1, "first", "x", {"third"});
  EXPECT_EQ(store->validationMessageForSaving(edit), std::nullopt);
  EXPECT_EQ(store->snippets().front().aliases, Strings{});  // not changed by validating
  store->upsert(edit);
  EXPECT_EQ(store->rowValidationMessage(uuidNumber(3)), std::string(SnippetStore::kMessageUsedElsewhere));
}

TEST_F(SnippetStoreTest, UpsertCleansAliasesStampsAndReplacesInPlace) {
  auto store = makeStore();
  store->setSnippets({storedSnippet(1, "one"), storedSnippet(2, "two")});
  Snippet edited = storedSnippet(1, "Hi there", "Hello", {"Hi", "hi!", "  ", "Hi there"});
  edited.kind = Snippet::Kind::rewrite;
  main.manualClock().advance(5s);
  store->upsert(edited);
  const auto list = store->snippets();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].aliases, (Strings{"Hi", "Hi there"}));
  EXPECT_EQ(list[0].kind, Snippet::Kind::insert);
  EXPECT_EQ(list[0].updatedAt, main.clock().now());
  store->upsert(storedSnippet(3, "three"));
  EXPECT_EQ(store->snippets().back().id, uuidNumber(3));
}

TEST_F(SnippetStoreTest, EveryAssignmentStoresAndNotifies) {
  auto store = makeStore();
  EXPECT_FALSE(defaults.contains(kKey));  // loading writes nothing
  int published = 0;
  auto subscription = store->subscribe([&](const auto&, const auto&) { ++published; });
  store->deleteSnippet(uuidNumber(7));
  EXPECT_EQ(postsObserved(), 1);
  EXPECT_EQ(snippetTextOf(*defaults.data(kKey)), "[]");
  store->setSnippets(store->snippets());
  EXPECT_EQ(postsObserved(), 2);
  main.runUntilIdle();
  EXPECT_EQ(published, 2);
}

TEST_F(SnippetStoreTest, StoredFormRoundTrips) {
  auto store = makeStore();
  Snippet a = storedSnippet(10, "Sig", "Line one\nLine \"two\"", {"sign"});
  a.updatedAt = foundation::kReferenceDate + 794045109250ms;
  store->setSnippets({a});
  const auto json = foundation::parseJson(snippetTextOf(*defaults.data(kKey)));
  ASSERT_TRUE(json.is_array());
  EXPECT_EQ(json[0]["id"], uuidNumber(10).uuidString());
  EXPECT_EQ(json[0]["kind"], "insert");
  EXPECT_DOUBLE_EQ(json[0]["updatedAt"].get<double>(), 794045109.25);
  EXPECT_EQ(makeStore()->snippets(), std::vector<Snippet>{a});
}

TEST_F(SnippetStoreTest, LoadingAppliesDefaultsOrRejectsTheWholeList) {
  const std::string id1 = uuidNumber(1).uuidString(), id2 = uuidNumber(2).lowercaseString();
  const std::string first = R"({"id":")" + id1 + R"(","triggerPhrase":"a","content":"A","updatedAt":10.5})";
  struct Case {
    std::string name, stored;
    std::size_t expectedCount;
  };
  const Case cases[] = {
      {"second lacks content", "[" + first + R"(,{"id":")" + id2 + R"(","triggerPhrase":"b"}])", 0},
      {"rewrite reads as insert",
       "[" + first + R"(,{"id":")" + id2 + R"(","triggerPhrase":"b","content":"B","kind":"rewrite"}])", 2},
      {"unknown kind",
       "[" + first + R"(,{"id":")" + id2 + R"(","triggerPhrase":"b","content":"B","kind":"paste"}])", 0},
      {"bad id", R"([{"id":"nope","triggerPhrase":"b","content":"B"}])", 0},
      {"null aliases and date",
       "[" + first + R"(,{"id":")" + id2 +
           R"(","triggerPhrase":"b","content":"B","aliases":null,"updatedAt":null}])",
       2},
      {"not JSON", "[{", 0},
  };
  for (const Case& c : cases) {
    defaults.setData(kKey, snippetBytesOf(c.stored));
    const auto list = makeStore()->snippets();
    ASSERT_EQ(list.size(), c.expectedCount) << c.name;
    EXPECT_EQ(snippetTextOf(*defaults.data(kKey)), c.stored) << c.name;  // loading never writes
    if (list.size() == 2) {
      EXPECT_EQ(list[0].updatedAt, foundation::kReferenceDate + 10500ms);
      EXPECT_EQ(list[1].kind, Snippet::Kind::insert);
      EXPECT_EQ(list[1].aliases, Strings{});
      EXPECT_EQ(list[1].updatedAt, main.clock().now()) << "a missing date is the load time";
    }
  }
}

TEST_F(SnippetStoreTest, UnreadableStoredListSurvivesTheNextSave) {
  const std::string corrupt = R"([{"id":"x","triggerPhrase":"keep me"}])";
  defaults.setData(kKey, snippetBytesOf(corrupt));
  auto store = makeStore();
  EXPECT_TRUE(store->snippets().empty());
  EXPECT_TRUE(unreadableCopies(folder, kKey).empty());  // nothing happens until a write

  store->upsert(storedSnippet(1, "new"));
  const auto copies = unreadableCopies(folder, kKey);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(copies[0]), corrupt);
  EXPECT_EQ(std::filesystem::status(copies[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(makeStore()->snippets().size(), 1u);

  store->upsert(storedSnippet(2, "another"));
  EXPECT_EQ(unreadableCopies(folder, kKey).size(), 1u);  // one copy per unreadable value
}

TEST_F(SnippetStoreTest, UnreadableValueIsNotOverwrittenWhenNoCopyCanBeKept) {
  defaults.setData(kKey, snippetBytesOf("garbage"));
  const auto blocked = folder / "file-not-folder";
  { std::ofstream(blocked) << "x"; }
  SnippetStore store(defaults, std::string(kKey), main, blocked, notifications);
  store.upsert(storedSnippet(1, "new"));
  EXPECT_EQ(snippetTextOf(*defaults.data(kKey)), "garbage");
  EXPECT_EQ(postsObserved(), 0);
}

TEST_F(SnippetStoreTest, AValueStoredUnderAnotherTypeSurvivesAChangeKeptAside) {
  const std::string listJson =
      R"([{"id":")" + uuidNumber(1).uuidString() + R"(","triggerPhrase":"keep me","content":"K"}])";
  struct Case {
    std::string name;
    foundation::UserDefaultsValue stored;
    std::string keptBytes;
  };
  const Case cases[] = {
      {"json", foundation::parseJson(listJson), foundation::parseJson(listJson).dump()},
      {"text", listJson, listJson},
      {"text list", Strings{"a", "b"}, R"(["a","b"])"},
      {"integer", std::int64_t{7}, "7"},
      {"bool", true, "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    defaults.setObject(kKey, c.stored);
    auto store = makeStore();
    EXPECT_TRUE(store->snippets().empty());
    EXPECT_EQ(defaults.object(kKey), c.stored) << "loading never writes";

    store->upsert(storedSnippet(2, "new"));
    const auto copies = unreadableCopies(folder, kKey);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), c.keptBytes);
    ASSERT_TRUE(defaults.data(kKey));
    EXPECT_EQ(makeStore()->snippets().size(), 1u);
  }
}

TEST_F(SnippetStoreTest, ASettingsFileValueUnderTheJsonTagIsKeptAsideThroughTheFile) {
  const auto file = folder / "settings.json";
  const std::string list =
      R"([{"id":")" + uuidNumber(1).uuidString() + R"(","triggerPhrase":"keep me","content":"K"}])";
  std::ofstream(file) << R"({"commandModeSnippets":{"json":)" + list + R"(},"other":{"text":"x"}})";
  runtime::VirtualExecutor background;
  {
    foundation::FileUserDefaults settings(file, background);
    SnippetStore store(settings, std::string(kKey), main, folder / "kept", notifications);
    EXPECT_TRUE(store.snippets().empty());
    store.upsert(storedSnippet(2, "new"));
    EXPECT_TRUE(settings.flush());
  }
  const auto copies = unreadableCopies(folder / "kept", kKey);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(foundation::parseJson(readFile(copies[0])), foundation::parseJson(list));
  foundation::FileUserDefaults reloaded(file, background);
  EXPECT_EQ(reloaded.string("other"), "x");
  SnippetStore store(reloaded, std::string(kKey), main, folder / "kept", notifications);
  ASSERT_EQ(store.snippets().size(), 1u);
  EXPECT_EQ(store.snippets()[0].id, uuidNumber(2));
}

// Copies are listed by their age, not their names (a clock set back stamps a later copy
// earlier); none is ever removed, the one just written coming last.
TEST(UnreadableCopyTest, KeepsEveryCopyListedOldestFirstByAge) {
  using std::chrono::hours;
  struct Case {
    std::string name;
    // The ages of three copies stamped later than the new one, in name order.
    std::array<int, 3> ageHours;
    // Those copies, oldest first.
    std::array<std::size_t, 3> order;
  };
  const Case cases[] = {
      {"ages follow the names", {3, 2, 1}, {0, 1, 2}},
      {"ages against the names", {1, 2, 3}, {2, 1, 0}},
      {"the oldest in the middle", {1, 3, 2}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = freshTestFolder();
    const auto now = std::filesystem::file_time_type::clock::now();
    std::vector<std::filesystem::path> existing;
    for (std::size_t i = 0; i < 3; ++i) {
      existing.push_back(folder / ("history.json.unreadable-2030010" + std::to_string(i + 1) + "T000000Z"));
      std::ofstream(existing.back()) << i;
      std::filesystem::last_write_time(existing.back(), now - hours(c.ageHours[i]));
    }
    const auto written = keepUnreadableCopy(folder, "history.json", "new", foundation::kReferenceDate);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(readFile(written), "new");
    const std::vector<std::filesystem::path> expected{existing[c.order[0]], existing[c.order[1]],
                                                      existing[c.order[2]], written};
    EXPECT_EQ(unreadableCopies(folder, "history.json"), expected);
  }
}

TEST(UnreadableCopyTest, KeepsEveryCopyUnderItsOwnName) {
  const auto folder = freshTestFolder();
  const runtime::WallTime start = foundation::kReferenceDate;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(
        keepUnreadableCopy(folder, "history.json", std::to_string(i), start + std::chrono::seconds(i))
            .empty());
  }
  const auto copies = unreadableCopies(folder, "history.json");
  ASSERT_EQ(copies.size(), 5U);
  EXPECT_EQ(readFile(copies.front()), "0");
  EXPECT_EQ(copies.front().filename(), "history.json.unreadable-20010101T000000Z");
  // Two copies within one second get distinct names.
  EXPECT_NE(keepUnreadableCopy(folder, "x", "a", start), keepUnreadableCopy(folder, "x", "b", start));
}

}  // namespace
}  // namespace tavrin::library
