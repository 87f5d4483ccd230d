#include "speech/eou/Tokenizer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "speech/boosting/VocabularyFileError.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::eou {
namespace {

namespace fs = std::filesystem;

fs::path writeFile(const std::string& name, const std::string& content) {
  const fs::path file = tavrin::testsupport::processSandbox() / name;
  std::ofstream(file) << content;
  return file;
}

TEST(TokenizerTest, JoinsPiecesTurnsWordMarksIntoSpacesAndTrims) {
  const Tokenizer tokenizer(writeFile(
      "vocab.json",
      R"({"0": "\u2581the", "1": "re", "+2": "\u2581cat", "3": "\u2581", "4": " \t", "-5": "neg", "x": "no",
          "1.5": "no", "": "no", "+-6": "no", "007": "\u2581seven"})"));
  struct Case {
    std::vector<int> ids;
    std::string_view expected;
  };
  const Case cases[] = {
      {{0, 1}, "there"},           {{3, 0, 2}, "the cat"},  // a lone mark first: no leading space after
                                                            // trimming
      {{0, 3, 3, 2}, "the   cat"}, {{0, 99, 1}, "there"},   // unknown ids add nothing
      {{4, 0, 4}, "the"},          {{-5, 7}, "neg seven"}, {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizer.decode(c.ids), c.expected);
  EXPECT_EQ(tokenizer.idToToken().size(), 7u);  // "x", "1.5", "" and "+-6" are skipped
}

TEST(TokenizerTest, FilesThatAreNoVocabularyFailConstruction) {
  EXPECT_THROW(Tokenizer(tavrin::testsupport::processSandbox() / "absent.json"),
               boosting::VocabularyFileException);
  EXPECT_ANY_THROW(Tokenizer(writeFile("broken.json", "{\"1\": ")));
  for (const char* content : {"[\"a\"]", "{\"1\": 2}", "\"text\""}) {
    try {
      Tokenizer tokenizer(writeFile("odd.json", content));
      ADD_FAILURE() << content;
    } catch (const TokenizerException& error) {
      EXPECT_EQ(error.code(), TokenizerError::notAVocabulary) << content;
    }
  }
}

}  // namespace
}  // namespace vocalframe::eou
