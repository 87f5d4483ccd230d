#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin::foundation {
namespace {

using Value = UserDefaults::Value;

TEST(UserDefaultsTest, AbsentDiffersFromFalseAndEmpty) {
  InMemoryUserDefaults defaults;
  EXPECT_FALSE(defaults.contains("pillVisible"));
  EXPECT_TRUE(defaults.boolean("pillVisible", true));
  defaults.setBool("pillVisible", false);
  EXPECT_TRUE(defaults.contains("pillVisible"));
  EXPECT_FALSE(defaults.boolean("pillVisible", true));
  defaults.setString("name", "");
  EXPECT_EQ(defaults.string("name"), "");
  EXPECT_EQ(defaults.string("missing"), std::nullopt);
  defaults.remove("pillVisible");
  EXPECT_TRUE(defaults.boolean("pillVisible", true));
}

TEST(UserDefaultsTest, ReadersConvertBetweenTypes) {
  struct Case {
    const char* name;
    Value stored;
    bool boolean;
    std::int64_t integer;
    double number;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"true", true, true, 1, 1.0, "1"},
      {"false", false, false, 0, 0.0, "0"},
      {"integer", std::int64_t{42}, true, 42, 42.0, "42"},
      {"zero", std::int64_t{0}, false, 0, 0.0, "0"},
      {"fraction", 2.75, true, 2, 2.75, "2.75"},
      {"negative fraction", -2.75, true, -2, -2.75, "-2.75"},
      {"whole double", 3.0, true, 3, 3.0, "3"},
      {"huge double", 1e300, true, INT64_MAX, 1e300, "1e+300"},
      {"text YES", std::string{"YES"}, true, 0, 0.0, "YES"},
      {"text true", std::string{"true"}, true, 0, 0.0, "true"},
      {"text false", std::string{"false"}, false, 0, 0.0, "false"},
      {"text no", std::string{"no"}, false, 0, 0.0, "no"},
      {"text number", std::string{"  12px"}, true, 12, 12.0, "  12px"},
      {"text fraction", std::string{"1.5"}, true, 1, 1.5, "1.5"},
      {"text signed zeros", std::string{"-007"}, true, -7, -7.0, "-007"},
      {"text zero", std::string{"000"}, false, 0, 0.0, "000"},
      {"text word", std::string{"cloud"}, false, 0, 0.0, "cloud"},
      {"text list", std::vector<std::string>{"1"}, false, 0, 0.0, std::nullopt},
      {"data", UserDefaultsData{1, 2}, false, 0, 0.0, std::nullopt},
      {"JSON object", Json::object({{"a", 1}}), false, 0, 0.0, std::nullopt},
      {"JSON scalar", Json(5), true, 5, 5.0, "5"},
  };
  for (const auto& c : cases) {
    InMemoryUserDefaults defaults;
    defaults.setObject("k", c.stored);
    EXPECT_EQ(defaults.boolean("k"), c.boolean) << c.name;
    EXPECT_EQ(defaults.integer("k"), c.integer) << c.name;
    EXPECT_EQ(defaults.number("k"), c.number) << c.name;
    EXPECT_EQ(defaults.string("k"), c.text) << c.name;
    EXPECT_EQ(defaults.object("k"), c.stored) << c.name;
  }
}

TEST(UserDefaultsTest, ListsDataAndJsonReadOnlyAsThemselves) {
  InMemoryUserDefaults defaults;
  defaults.setStringArray("terms", {"Tavrin", "Quorral"});
  defaults.setData("entries", {0x5B, 0x5D});
  defaults.setJson("hint", Json::parse(R"({"email":"a@b.c"})"));
  defaults.setJson("jsonTexts", Json::array({"a", "b"}));
  defaults.setJson("jsonMixed", Json::array({"a", 1}));
  defaults.setString("text", "[]");

  EXPECT_EQ(defaults.stringArray("terms"), (std::vector<std::string>{"Tavrin", "Quorral"}));
  EXPECT_EQ(defaults.stringArray("jsonTexts"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(defaults.stringArray("jsonMixed"), std::nullopt);
  EXPECT_EQ(defaults.stringArray("text"), std::nullopt);
  EXPECT_EQ(defaults.data("entries"), (UserDefaultsData{0x5B, 0x5D}));
  EXPECT_EQ(defaults.data("text"), std::nullopt);
  EXPECT_EQ(defaults.json("hint"), Json::parse(R"({"email":"a@b.c"})"));
  EXPECT_EQ(defaults.json("terms"), Json::array({"Tavrin", "Quorral"}));
  EXPECT_EQ(defaults.json("entries"), std::nullopt);
  EXPECT_EQ(defaults.json("missing"), std::nullopt);
}

TEST(UserDefaultsTest, ObserversHearEachChangedKeyUntilCancelled) {
  InMemoryUserDefaults defaults;
  std::vector<std::string> heard;
  auto observation = defaults.observe([&](const std::string& key) {
    heard.push_back(key + "=" + defaults.string(key).value_or("<absent>"));
  });
  defaults.setString("a", "1");
  defaults.setInteger("b", 2);
  defaults.remove("a");
  defaults.remove("never-written");
  defaults.removeAll();
  observation.cancel();
  defaults.setString("c", "3");
  EXPECT_EQ(heard, (std::vector<std::string>{"a=1", "b=2", "a=<absent>", "b=<absent>"}));
}

TEST(UserDefaultsTest, ObservationMayOutliveTheStore) {
  UserDefaults::Observation observation;
  {
    InMemoryUserDefaults defaults;
    observation = defaults.observe([](const std::string&) {});
  }
  observation.cancel();
}

TEST(UserDefaultsTest, ConcurrentWritersAndReadersSeeWholeValues) {
  InMemoryUserDefaults defaults;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&defaults, t] {
      for (int i = 0; i < 500; ++i) {
        defaults.setStringArray("list", std::vector<std::string>(static_cast<std::size_t>(t + 1), "x"));
        const auto list = defaults.stringArray("list");
        ASSERT_TRUE(list.has_value());
        EXPECT_TRUE(std::all_of(list->begin(), list->end(), [](const std::string& s) { return s == "x"; }));
        defaults.setInteger("thread" + std::to_string(t), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults.integer("thread" + std::to_string(t)), 499);
}

}  // namespace
}  // namespace tavrin::foundation
