#include "library/CustomVocabulary.h"

#include <gtest/gtest.h>

#include "foundation/DateForms.h"
#include "foundation/Json.h"
#include "foundation/UnicodeText.h"
#include "library/LibraryTestSupport.h"
#include "library/UnreadableCopy.h"

namespace tavrin::library {
namespace {

using namespace std::chrono_literals;
using Entry = CustomVocabulary::DictionaryEntry;
using Code = CustomVocabulary::ValidationErrorCode;
using Error = CustomVocabulary::ValidationError;
using Strings = std::vector<std::string>;
using testing::readFile;

const runtime::WallTime t0 = foundation::kReferenceDate + 700000000s;

foundation::UserDefaultsData bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string textOf(const foundation::UserDefaultsData& data) { return {data.begin(), data.end()}; }

Strings termsOf(const std::vector<Entry>& entries) {
  Strings terms;
  for (const Entry& e : entries) terms.push_back(e.term);
  return terms;
}

class CustomVocabularyTest : public ::testing::Test {
 protected:
  std::vector<Entry> load() {
    auto entries = CustomVocabulary::loadEntries(context, log);
    (void)log.recentEntries(1);  // waits for the log's queue
    return entries;
  }
  std::vector<foundation::DiagnosticLog::Entry> logged() const { return log.recentEntries(10); }

  foundation::InMemoryUserDefaults defaults;
  runtime::ManualClock clock{t0};
  foundation::SeededRandomSource random{7};
  runtime::NotificationCenter notifications;
  std::filesystem::path folder = testing::freshTestFolder();
  CustomVocabulary::Context context{defaults, folder, clock, random, notifications};
  foundation::CapturingLogSink journal;
  foundation::DiagnosticLog log{testing::testLogOptions(folder, journal, &clock)};

  int posts = 0;
  runtime::Subscription observer = notifications.addObserver(
      std::string(CustomVocabulary::didChange), [this](const runtime::Notification&) { ++posts; });
};

TEST(CustomVocabularyRulesTest, NormalizedTerms) {
  EXPECT_EQ(CustomVocabulary::normalizedTerm("  Open   AI \n"), "Open AI");
  EXPECT_EQ(CustomVocabulary::normalizedTerm("\t\n"), "");
  EXPECT_EQ(CustomVocabulary::normalizedTerms({"foo", "Foo", " bar ", "\t\n", "Caf\u00E9", "CAFE"}),
            (Strings{"foo", "bar", "Caf\u00E9"}));
}

TEST(CustomVocabularyRulesTest, NormalizedEntriesKeepTheLatestAtTheFirstPosition) {
  const Entry cafe1{"A", "Caf\u00E9", "first", t0};
  const Entry other{"B", " other  term ", "  ", t0};
  struct Case {
    std::string name;
    runtime::WallTime secondDate;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"later wins", t0 + 1s, {{"C", "cafe", std::nullopt, t0 + 1s}, {"B", "other term", std::nullopt, t0}}},
      {"equal dates: the later in the list wins",
       t0,
       {{"C", "cafe", std::nullopt, t0}, {"B", "other term", std::nullopt, t0}}},
      {"earlier is dropped", t0 - 1s, {cafe1, {"B", "other term", std::nullopt, t0}}},
  };
  for (const Case& c : cases) {
    const std::vector<Entry> input{
        cafe1, other, {"C", "cafe", std::nullopt, c.secondDate}, {"D", " \n", "x", t0}};
    EXPECT_EQ(CustomVocabulary::normalizedEntries(input), c.expected) << c.name;
  }
}

TEST(CustomVocabularyRulesTest, DraftValidation) {
  const std::vector<Entry> stored{{"1", "cafe", std::nullopt, t0}, {"2", "Open AI", std::nullopt, t0}};
  const std::string sixty(60, 'x');
  const std::string sixtyGraphemes = std::string(59, 'x') + "e\u0301";  // 61 code points, 60 characters
  struct Case {
    std::string name, id, term, description;
    std::optional<Error> expected;
  };
  const Case cases[] = {
      {"blank term", "9", " \n", "", Error{Code::emptyTerm}},
      {"60 characters", "9", sixty, "", std::nullopt},
      {"60 user-perceived characters", "9", sixtyGraphemes, "", std::nullopt},
      {"61 characters", "9", sixty + "x", "", Error{Code::termTooLong, 60}},
      {"folded duplicate", "9", "CAF\u00C9", "", Error{Code::duplicateTerm}},
      {"own stored version", "1", "Cafe", "", std::nullopt},
      {"200 characters plus spaces", "9", "new", "  " + std::string(200, 'd') + " \n", std::nullopt},
      {"201 characters", "9", "new", std::string(201, 'd'), Error{Code::descriptionTooLong, 200}},
      {"term rule before description", "9", "", std::string(201, 'd'), Error{Code::emptyTerm}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CustomVocabulary::validateDraft(stored, c.id, c.term, c.description), c.expected) << c.name;
  }
  EXPECT_EQ(CustomVocabulary::entryFromDraft("9", " Term ", "  ", t0),
            (Entry{"9", " Term ", std::nullopt, t0}));
}

TEST(CustomVocabularyRulesTest, Messages) {
  EXPECT_EQ(CustomVocabulary::validationMessage({Code::emptyTerm}),
            "Enter a word or phrase before adding it.");
  EXPECT_EQ(CustomVocabulary::validationMessage({Code::termTooLong, 60}),
            "Terms must be 60 characters or fewer.");
  EXPECT_EQ(CustomVocabulary::validationMessage({Code::duplicateTerm}),
            "That term is already in your shared vocabulary.");
  EXPECT_EQ(CustomVocabulary::validationMessage({Code::descriptionTooLong, 200}),
            "Descriptions must be 200 characters or fewer.");
}

TEST_F(CustomVocabularyTest, SaveWritesEntriesAndMirrorAndNotifies) {
  CustomVocabulary::saveEntries({}, context);
  EXPECT_EQ(textOf(*defaults.data(CustomVocabulary::kEntriesKey)), "[]");
  EXPECT_EQ(defaults.stringArray(CustomVocabulary::kTermsKey), Strings{});
  EXPECT_EQ(posts, 1);

  CustomVocabulary::saveEntries(
      {{"ID-1", " Open  AI ", " note ", t0 + 250ms}, {"ID-2", "Kubernetes", std::nullopt, t0}}, context);
  const auto json = foundation::parseJson(textOf(*defaults.data(CustomVocabulary::kEntriesKey)));
  EXPECT_EQ(json[0]["term"], "Open AI");
  EXPECT_EQ(json[0]["description"], "note");
  EXPECT_DOUBLE_EQ(json[0]["updatedAt"].get<double>(), 700000000.25);
  EXPECT_FALSE(json[1].contains("description"));
  EXPECT_EQ(defaults.stringArray(CustomVocabulary::kTermsKey), (Strings{"Open AI", "Kubernetes"}));
  EXPECT_EQ(load(), (std::vector<Entry>{{"ID-1", "Open AI", "note", t0 + 250ms},
                                        {"ID-2", "Kubernetes", std::nullopt, t0}}));
  EXPECT_TRUE(logged().empty());
}

TEST_F(CustomVocabularyTest, NothingStoredLoadsEmptyAndWritesNothing) {
  EXPECT_TRUE(load().empty());
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  EXPECT_EQ(posts, 0);
  EXPECT_TRUE(logged().empty());
}

TEST_F(CustomVocabularyTest, LenientEntryDecoding) {
  defaults.setData(CustomVocabulary::kEntriesKey,
                   bytesOf(R"([{"term":"a","description":"  "},{"id":"X","term":"b","updatedAt":5}])"));
  const auto entries = load();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id.size(), 36u);
  EXPECT_EQ(entries[0].id, foundation::uppercased(entries[0].id));
  EXPECT_EQ(entries[0].description, std::nullopt);
  EXPECT_EQ(entries[0].updatedAt, t0);
  EXPECT_EQ(entries[1].updatedAt, foundation::kReferenceDate + 5s);
  EXPECT_EQ(posts, 0);  // a decodable value is never written back
}

TEST_F(CustomVocabularyTest, MigratesStringListsOnce) {
  struct Case {
    std::string_view key, eventCode;
    foundation::UserDefaultsValue value;
    Strings expectedTerms;
  };
  const Case cases[] = {
      {CustomVocabulary::kTermsKey,
       "custom_vocabulary.migrated_to_entries",
       Strings{"foo", "Foo", " bar "},
       {"foo", "bar"}},
      {CustomVocabulary::kLegacyTermsKey,
       "custom_vocabulary.migrated_legacy_to_entries",
       Strings{"Zed"},
       {"Zed"}},
      {CustomVocabulary::kLegacyTermsKey,
       "custom_vocabulary.migrated_legacy_to_entries",
       std::string("not a list"),
       {}},
  };
  for (const Case& c : cases) {
    defaults.removeAll();
    posts = 0;
    defaults.setObject(c.key, c.value);
    const auto entries = load();
    EXPECT_EQ(termsOf(entries), c.expectedTerms);
    for (const Entry& e : entries) {
      EXPECT_EQ(e.updatedAt, t0);
      EXPECT_EQ(e.description, std::nullopt);
      EXPECT_TRUE(foundation::Uuid::parse(e.id));
    }
    EXPECT_EQ(defaults.stringArray(CustomVocabulary::kTermsKey), c.expectedTerms);
    EXPECT_EQ(posts, 1);
    const auto events = logged();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().eventCode, c.eventCode);
    EXPECT_EQ(events.back().category, "vocabulary");
    EXPECT_EQ(events.back().metadata.at("termCount"), std::to_string(c.expectedTerms.size()));
    EXPECT_EQ(load(), entries) << "the second load reads the new form";
  }
  EXPECT_TRUE(defaults.contains(CustomVocabulary::kLegacyTermsKey));  // never removed
}

TEST_F(CustomVocabularyTest, UnreadableEntriesKeepTheirIdsDescriptionsAndOriginalBytes) {
  const std::string corrupt =
      R"([{"id":"KEEP-1","term":"Caf\u00e9","description":"coffee","updatedAt":100},)"
      R"({"id":"BROKEN","description":"no term"},{"id":"KEEP-2","term":"Open AI","updatedAt":200}])";
  defaults.setData(CustomVocabulary::kEntriesKey, bytesOf(corrupt));
  defaults.setStringArray(CustomVocabulary::kTermsKey, {"cafe", "Open AI", "New"});
  const auto entries = load();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (Entry{"KEEP-1", "cafe", "coffee", foundation::kReferenceDate + 100s}));
  EXPECT_EQ(entries[1], (Entry{"KEEP-2", "Open AI", std::nullopt, foundation::kReferenceDate + 200s}));
  EXPECT_NE(entries[2].id, "BROKEN");
  EXPECT_EQ(entries[2].updatedAt, t0);

  const auto copies = unreadableCopies(folder, CustomVocabulary::kEntriesKey);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(copies[0]), corrupt);
  EXPECT_EQ(load(), entries);
  EXPECT_EQ(unreadableCopies(folder, CustomVocabulary::kEntriesKey).size(), 1u);
}

TEST_F(CustomVocabularyTest, UnreadableEntriesWithoutAnyListSurviveTheNextSave) {
  defaults.setData(CustomVocabulary::kEntriesKey, bytesOf("{oops"));
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(textOf(*defaults.data(CustomVocabulary::kEntriesKey)), "{oops");
  CustomVocabulary::saveEntries({{"A", "new", std::nullopt, t0}}, context);
  const auto copies = unreadableCopies(folder, CustomVocabulary::kEntriesKey);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(copies[0]), "{oops");
  EXPECT_EQ(termsOf(load()), Strings{"new"});
}

TEST_F(CustomVocabularyTest, UnreadableEntriesWithoutATermsListKeepWhatDecodesOneByOne) {
  const std::string corrupt =
      R"([{"id":"KEEP-1","term":" Open  AI ","description":"lab","updatedAt":100},)"
      R"({"id":"BROKEN","description":"no term"},{"id":"KEEP-2","term":"cafe","updatedAt":200}])";
  defaults.setData(CustomVocabulary::kEntriesKey, bytesOf(corrupt));
  const std::vector<Entry> expected{{"KEEP-1", "Open AI", "lab", foundation::kReferenceDate + 100s},
                                    {"KEEP-2", "cafe", std::nullopt, foundation::kReferenceDate + 200s}};
  EXPECT_EQ(load(), expected);
  EXPECT_EQ(textOf(*defaults.data(CustomVocabulary::kEntriesKey)), corrupt) << "loading writes nothing";
  EXPECT_EQ(posts, 0);

  auto edited = expected;
  edited.push_back({"NEW", "Zed", std::nullopt, t0});
  CustomVocabulary::saveEntries(edited, context);
  const auto copies = unreadableCopies(folder, CustomVocabulary::kEntriesKey);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(copies[0]), corrupt);
  EXPECT_EQ(load(), edited);
}

TEST_F(CustomVocabularyTest, EntriesStoredUnderAnotherTypeAreKeptAsideNeverReplacedUnseen) {
  const std::string list = R"([{"id":"KEEP-1","term":"Open AI","updatedAt":100}])";
  struct Case {
    std::string name;
    foundation::UserDefaultsValue stored;
    bool withTermsList;
    std::string keptBytes;
  };
  const Case cases[] = {
      {"json", foundation::parseJson(list), false, foundation::parseJson(list).dump()},
      {"json with a terms list", foundation::parseJson(list), true, foundation::parseJson(list).dump()},
      {"text", list, false, list},
      {"text with a terms list", list, true, list},
      {"number", 2.5, true, "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults.removeAll();
    std::filesystem::remove_all(folder);
    defaults.setObject(CustomVocabulary::kEntriesKey, c.stored);
    if (c.withTermsList) defaults.setStringArray(CustomVocabulary::kTermsKey, {"Open AI"});
    load();
    CustomVocabulary::saveEntries({{"A", "new", std::nullopt, t0}}, context);
    const auto copies = unreadableCopies(folder, CustomVocabulary::kEntriesKey);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), c.keptBytes);
    EXPECT_EQ(termsOf(load()), Strings{"new"});
  }
}

TEST_F(CustomVocabularyTest, ATermsMirrorStoredUnderAnotherTypeIsKeptAsideBeforeItIsReplaced) {
  const std::string text = "Open AI, Kubernetes";
  defaults.setObject(CustomVocabulary::kTermsKey, text);
  load();
  CustomVocabulary::saveEntries({{"A", "new", std::nullopt, t0}}, context);
  const auto copies = unreadableCopies(folder, CustomVocabulary::kTermsKey);
  ASSERT_EQ(copies.size(), 1u) << "the text was not dropped unseen";
  EXPECT_EQ(readFile(copies[0]), text);
  EXPECT_EQ(defaults.stringArray(CustomVocabulary::kTermsKey), Strings{"new"});
}

}  // namespace
}  // namespace tavrin::library
