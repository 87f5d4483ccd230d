// The synthesis tokenizer against SentencePiece's own tools: a unigram model trained
// here with spm_train is read by our reader; its pieces and scores must equal
// spm_export_vocab and its ids spm_encode for texts the vocabulary covers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "speech/synthesis/SentencePieceTokenizer.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/SpmCorpus.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::idsOf;
using vocalframe::testing::quoted;
using vocalframe::testing::writeLines;

const char* const kWords[] = {"the",
                              "quick",
                              "brown",
                              "fox",
                              "jumps",
                              "over",
                              "lazy",
                              "dog",
                              "voice",
                              "synthesis",
                              "caf\xC3\xA9",
                              "na\xC3\xAFve",
                              "r\xC3\xA9sum\xC3\xA9",
                              "Hello",
                              "world!",
                              "It's",
                              "3.50",
                              "e-mail",
                              "Dr.",
                              "speech,",
                              "Zo\xC3\xAB",
                              "cloning",
                              "model",
                              "frames",
                              "chunk."};

std::vector<std::string> lines(std::size_t count, unsigned seed) {
  return vocalframe::testing::corpusLines(kWords, count, seed);
}

std::vector<std::uint8_t> fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SentencePieceSpmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_TOOL("spm_train");
    VOCALFRAME_REQUIRE_TOOL("spm_encode");
    VOCALFRAME_REQUIRE_TOOL("spm_export_vocab");
    folder = fs::path(std::getenv("HOME")) / "spm-synthesis";
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeLines(folder / "corpus.txt", lines(500, 3));
    vocalframe::testing::runTool(
        "spm_train --input=" + quoted(folder / "corpus.txt") + " --model_prefix=" + quoted(folder / "m") +
        " --vocab_size=150 --model_type=unigram --normalization_rule_name=identity"
        " --remove_extra_whitespaces=false --byte_fallback=false --character_coverage=1.0"
        " --hard_vocab_limit=false --minloglevel=2 >/dev/null 2>&1");
  }

  fs::path folder;
};

TEST_F(SentencePieceSpmTest, PiecesAndScoresEqualTheExportedVocabulary) {
  const SentencePieceTokenizer tokenizer(fileBytes(folder / "m.model"));
  std::istringstream exported(
      vocalframe::testing::toolOutput("spm_export_vocab --model=" + quoted(folder / "m.model")));
  std::size_t index = 0;
  for (std::string line; std::getline(exported, line); ++index) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    ASSERT_LT(index, tokenizer.pieces().size());
    EXPECT_EQ(tokenizer.pieces()[index].piece, line.substr(0, tab)) << index;
    const float score = std::stof(line.substr(tab + 1));
    EXPECT_NEAR(tokenizer.pieces()[index].score, score, 1e-5f * std::max(1.0f, std::fabs(score))) << index;
  }
  EXPECT_EQ(index, tokenizer.pieces().size());
  EXPECT_GT(index, 50U);
}

TEST_F(SentencePieceSpmTest, IdsEqualSentencePieceForCoveredTexts) {
  const SentencePieceTokenizer tokenizer(fileBytes(folder / "m.model"));
  std::vector<std::string> inputs = lines(300, 11);
  for (const char* word : kWords) inputs.emplace_back(word);
  inputs.insert(inputs.end(), {" leading space", "two  spaces", "trailing ", "   "});
  writeLines(folder / "inputs.txt", inputs);
  std::istringstream reference(
      vocalframe::testing::toolOutput("spm_encode --model=" + quoted(folder / "m.model") +
                                      " --output_format=id < " + quoted(folder / "inputs.txt")));
  for (const std::string& text : inputs) {
    std::string expectedLine;
    std::getline(reference, expectedLine);
    EXPECT_EQ(tokenizer.encode(text), idsOf(expectedLine)) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace vocalframe::synthesis
