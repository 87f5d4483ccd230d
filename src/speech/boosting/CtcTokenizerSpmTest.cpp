// Our tokenizer.json reader against SentencePiece's own tools: small Unigram and BPE
// models trained here with spm_train, written as tokenizer.json by
// scripts/spm-to-tokenizer-json, and encoded by spm_encode and normalised by
// spm_normalize as the references.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "speech/boosting/CtcTokenizer.h"
#include "speech/boosting/TokenizerJson.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/SpmCorpus.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::idsOf;
using vocalframe::testing::quoted;
using vocalframe::testing::writeLines;

const char* const kWords[] = {"kubernetes",
                              "grafana",
                              "postgres",
                              "cluster",
                              "deploy",
                              "container",
                              "dictation",
                              "vocabulary",
                              "caf\xC3\xA9",
                              "na\xC3\xAFve",
                              "Zo\xC3\xAB",
                              "r\xC3\xA9sum\xC3\xA9",
                              "O'Brien",
                              "don't",
                              "e-mail",
                              "C3PO",
                              "2026",
                              "42nd",
                              "Stra\xC3\x9F"
                              "e",
                              "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3",
                              "hello",
                              "world",
                              "please",
                              "the",
                              "quick",
                              "brown",
                              "fox",
                              "jumps",
                              "over",
                              "lazy",
                              "dog"};

std::vector<std::string> lines(std::size_t count, unsigned seed) {
  return vocalframe::testing::corpusLines(kWords, count, seed);
}

class SpmReferenceTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_TOOL("spm_train");
    VOCALFRAME_REQUIRE_TOOL("spm_encode");
    VOCALFRAME_REQUIRE_TOOL("spm_normalize");
    VOCALFRAME_REQUIRE_PYTHON_MODULE("sentencepiece.sentencepiece_model_pb2", "python3-sentencepiece");
    folder = fs::path(std::getenv("HOME")) / (std::string("spm-") + GetParam());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }

  // Trains a model of the parameter's type, writes its tokenizer.json beside it
  // and returns the inputs to compare on, also written to inputs.txt.
  std::vector<std::string> trainAndWriteInputs() {
    const fs::path corpus = folder / "corpus.txt";
    writeLines(corpus, lines(400, 1));
    vocalframe::testing::runTool(
        "spm_train --input=" + quoted(corpus) + " --model_prefix=" + quoted(folder / "m") +
        " --vocab_size=120 --model_type=" + GetParam() +
        " --character_coverage=0.98 --hard_vocab_limit=false --minloglevel=2 >/dev/null 2>&1");
    const std::string source = std::getenv("TAVRIN_SOURCE_DIR");
    vocalframe::testing::runTool("/usr/bin/python3 " +
                                 quoted(fs::path(source) / "scripts" / "spm-to-tokenizer-json") + " " +
                                 quoted(folder / "m.model") + " " + quoted(folder));
    std::vector<std::string> inputs = lines(300, 7);
    for (const char* word : kWords) inputs.emplace_back(word);
    inputs.insert(inputs.end(),
                  {"", "   ", "  leading", "trailing  ", "tab\tinside", "\xE2\x91\xA0\xE2\x85\xA1",
                   "\xEF\xBD\x8B\xEF\xBD\x95\xEF\xBD\x82\xEF\xBD\x85", "UPPER case", "x y z", "qqqq"});
    writeLines(folder / "inputs.txt", inputs);
    return inputs;
  }

  // The reference tool's output for inputs.txt, one line per input.
  std::vector<std::string> reference(const std::string& command) const {
    std::istringstream output(vocalframe::testing::toolOutput(
        command + " --model=" + quoted(folder / "m.model") + " < " + quoted(folder / "inputs.txt")));
    std::vector<std::string> result;
    for (std::string line; std::getline(output, line);) result.push_back(line);
    return result;
  }

  fs::path folder;
};

TEST_P(SpmReferenceTest, EncodesLikeSentencePiece) {
  const auto inputs = trainAndWriteInputs();
  const auto expected = reference("spm_encode --output_format=id");
  ASSERT_EQ(expected.size(), inputs.size());
  const auto tokenizer = CtcTokenizer::loadFromDirectory(folder);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(tokenizer->encode(inputs[i]), idsOf(expected[i])) << "'" << inputs[i] << "'";
}

// The normalisers alone (the charsmap, stripping and joining spaces) against
// SentencePiece's own normaliser.
TEST_P(SpmReferenceTest, NormalisesLikeSentencePiece) {
  const auto inputs = trainAndWriteInputs();
  const auto expected = reference("spm_normalize");
  ASSERT_EQ(expected.size(), inputs.size());
  std::ifstream file(folder / "tokenizer.json", std::ios::binary);
  std::stringstream json;
  json << file.rdbuf();
  const auto tokenizer = TokenizerJson::parse(json.str());
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(tokenizer->normalized(inputs[i]), expected[i]) << "'" << inputs[i] << "'";
}

INSTANTIATE_TEST_SUITE_P(Models, SpmReferenceTest, ::testing::Values("unigram", "bpe"));

}  // namespace
}  // namespace vocalframe::boosting
