#include "speech/boosting/CustomVocabulary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/CapturingLogSink.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using foundation::AppLogger;
using ::testing::ElementsAre;

class VocabularyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(std::getenv("HOME")) / "vocabulary";
    fs::create_directories(folder);
    AppLogger::setSystemLogSink(log);
  }
  void TearDown() override { AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path file = folder / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  CustomVocabularyContext loadJson(const std::string& content) {
    ::testing::internal::CaptureStderr();
    auto context = CustomVocabularyContext::load(write("vocabulary.json", content));
    ::testing::internal::GetCapturedStderr();
    return context;
  }

  fs::path folder;
  tavrin::foundation::CapturingLogSink log;
};

TEST(CustomVocabularyTermTest, ValidationWarnsInOrderAndRemovesOnlyBreaksAndTabs) {
  struct Case {
    std::string input;
    std::string sanitized;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"New\tYork", "NewYork", {"contains control characters"}},
      {"New York", "New York", {}},
      {"Zo\xC3\xAB", "Zo\xC3\xAB", {"contains diacritics - consider adding ASCII alias"}},
      {"C3PO", "C3PO", {"contains numbers", "contains unusual characters"}},
      {"O'Brien", "O'Brien", {}},
      {"e-mail", "e-mail", {}},
      {"\xEA\xB0\x80\xEB\x82\x98", "\xEA\xB0\x80\xEB\x82\x98", {}},  // Hangul: no diacritics
      {"a\r\nb\xE2\x80\xA8"
       "c\xC2\xA0"
       "d",
       "abcd",
       {"contains control characters"}},
      // A format character that is no white space stays, and is unusual.
      {"a\xE2\x80\x8D"
       "b c",
       "a\xE2\x80\x8D"
       "b c",
       {"contains control characters", "contains unusual characters"}},
      {"C++", "C++", {"contains unusual characters"}},
      {"\t", "", {"contains control characters"}},
  };
  for (const auto& c : cases) {
    const TermValidation validation = CustomVocabularyContext::validateTerm(c.input);
    EXPECT_EQ(validation.sanitized, c.sanitized) << c.input;
    EXPECT_EQ(validation.warnings, c.warnings) << c.input;
  }
}

TEST(CustomVocabularyTermTest, LowercasedTextIsDerivedAndNeverWritten) {
  const CustomVocabularyTerm term("Kubernetes", 2.5f, std::vector<std::string>{"k8s"});
  EXPECT_EQ(term.textLowercased, "kubernetes");
  EXPECT_EQ(tavrin::foundation::encodeJson(term), R"({"text":"Kubernetes","weight":2.5,"aliases":["k8s"]})");
  const auto decoded = tavrin::foundation::decodeJson<CustomVocabularyTerm>(
      R"({"text":"Kubernetes","textLowercased":"other","tokenIds":[1,2]})");
  EXPECT_EQ(decoded.textLowercased, "kubernetes");
  EXPECT_EQ(decoded.tokenIds, (std::vector<int>{1, 2}));
  EXPECT_FALSE(decoded.weight.has_value());
}

TEST_F(VocabularyFileTest, JsonFileWithOnlyTermsTakesTheDefaults) {
  const auto context = loadJson(R"({"terms":[{"text":"Kubernetes"}]})");
  EXPECT_FLOAT_EQ(context.alpha(), 0.5f);
  EXPECT_FLOAT_EQ(context.minCtcScore(), -12.0f);
  EXPECT_FLOAT_EQ(context.minSimilarity(), 0.52f);
  EXPECT_FLOAT_EQ(context.minCombinedConfidence(), 0.54f);
  EXPECT_EQ(context.minTermLength(), 3);
  ASSERT_EQ(context.termCount(), 1u);
  EXPECT_EQ(context.terms()[0].textLowercased, "kubernetes");
}

TEST_F(VocabularyFileTest, JsonFileSanitisesTermsAndLogsWarnings) {
  const auto context = loadJson(R"({"alpha":0.7,"minTermLength":4,"minSimilarity":0.6,
      "terms":[{"text":"New\tYork","aliases":["NY","\t",""]},{"text":""},
               {"text":"C3PO","weight":3,"ctcTokenIds":[5,6]},{"text":"Zoë","aliases":["\n"]}]})");
  EXPECT_FLOAT_EQ(context.alpha(), 0.7f);
  EXPECT_FLOAT_EQ(context.minSimilarity(), 0.6f);
  EXPECT_EQ(context.minTermLength(), 4);
  ASSERT_EQ(context.termCount(), 3u);
  EXPECT_EQ(context.terms()[0].text, "NewYork");
  EXPECT_EQ(context.terms()[0].aliases, (std::vector<std::string>{"NY"}));
  EXPECT_EQ(context.terms()[1].weight, 3.0f);
  EXPECT_EQ(context.terms()[1].ctcTokenIds, (std::vector<int>{5, 6}));
  EXPECT_FALSE(context.terms()[2].aliases.has_value());
  EXPECT_THAT(log.messages(), ElementsAre("Term 'New\tYork': contains control characters",
                                          "Term '' is empty after sanitization, skipping",
                                          "Term 'C3PO': contains numbers, contains unusual characters",
                                          "Term 'Zoë': contains diacritics - consider adding ASCII alias"));
}

TEST_F(VocabularyFileTest, JsonFailuresAreThrown) {
  const char* documents[] = {R"({"alpha":1})", R"({"terms":[{"weight":1}]})",
                             R"({"terms":[],"minTermLength":3.5})",
                             R"({"terms":[{"text":"a","tokenIds":["x"]}]})", "not json"};
  for (const char* document : documents) {
    EXPECT_THROW(CustomVocabularyContext::load(write("bad.json", document)),
                 tavrin::foundation::JsonDecodingError)
        << document;
  }
  EXPECT_THROW(CustomVocabularyContext::load(folder / "missing.json"), VocabularyFileException);
}

TEST_F(VocabularyFileTest, TextFileReadsTermsAliasesAndComments) {
  const auto file = write("vocabulary.txt",
                          "Kubernetes\r\n   \n   # comment\nPostgreSQL: postgres, Postgres SQL\nGrafana:\n"
                          " : orphan alias\nNew\tYork\xE2\x80\xA8Zo\xC3\xAB: , \t ,Zoe\n");
  const auto context = CustomVocabularyContext::loadFromSimpleFormat(file);
  ASSERT_EQ(context.termCount(), 5u);
  const std::vector<std::string> texts = {"Kubernetes", "PostgreSQL", "Grafana", "NewYork", "Zo\xC3\xAB"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(context.terms()[i].text, texts[i]);
    EXPECT_EQ(context.terms()[i].weight, 10.0f);
    EXPECT_FALSE(context.terms()[i].tokenIds || context.terms()[i].ctcTokenIds);
  }
  EXPECT_EQ(context.terms()[1].aliases, (std::vector<std::string>{"postgres", "Postgres SQL"}));
  EXPECT_FALSE(context.terms()[2].aliases.has_value());
  EXPECT_EQ(context.terms()[4].aliases, (std::vector<std::string>{"Zoe"}));
  EXPECT_FLOAT_EQ(context.minSimilarity(), 0.52f);
  EXPECT_EQ(context.minTermLength(), 3);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(VocabularyFileTest, TextFileThatIsNotUtf8IsRefused) {
  try {
    CustomVocabularyContext::loadFromSimpleFormat(write("bad.txt", "Kubernetes\n\xFF\n"));
    ADD_FAILURE() << "accepted invalid UTF-8";
  } catch (const VocabularyFileException& error) {
    EXPECT_EQ(error.error(), VocabularyFileError::notUtf8);
  }
  EXPECT_THROW(CustomVocabularyContext::loadFromSimpleFormat(folder), VocabularyFileException);
}

}  // namespace
}  // namespace vocalframe::boosting
