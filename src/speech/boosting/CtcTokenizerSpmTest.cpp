// Our tokenizer.json reader against SentencePiece's own tools: small Unigram and BPE
// models trained here with spm_train, written as tokenizer.json by
// scripts/spm-to-tokenizer-json, and encoded by spm_encode as the reference.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "speech/boosting/CtcTokenizer.h"
#include "speech/testing/ExternalTools.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::quoted;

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

// Sentences mixing the words above, deterministic, a few hundred lines.
std::vector<std::string> lines(std::size_t count, unsigned seed) {
  std::vector<std::string> out;
  unsigned state = seed;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % std::size(kWords);
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    const std::size_t words = 1 + i % 6;
    for (std::size_t w = 0; w < words; ++w)
      line += (w == 0 ? "" : (i % 7 == 0 ? "  " : " ")) + std::string(kWords[next()]);
    out.push_back(line);
  }
  return out;
}

void writeLines(const fs::path& file, const std::vector<std::string>& content) {
  std::ofstream out(file, std::ios::binary);
  for (const auto& line : content) out << line << "\n";
}

std::vector<int> idsOf(const std::string& line) {
  std::vector<int> ids;
  std::istringstream in(line);
  for (int id = 0; in >> id;) ids.push_back(id);
  return ids;
}

class SpmReferenceTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_TOOL("spm_train");
    VOCALFRAME_REQUIRE_TOOL("spm_encode");
    VOCALFRAME_REQUIRE_PYTHON_MODULE("sentencepiece.sentencepiece_model_pb2", "python3-sentencepiece");
    folder = fs::path(std::getenv("HOME")) / (std::string("spm-") + GetParam());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }

  fs::path folder;
};

TEST_P(SpmReferenceTest, EncodesLikeSentencePiece) {
  const fs::path corpus = folder / "corpus.txt";
  writeLines(corpus, lines(400, 1));
  vocalframe::testing::runTool(
      "spm_train --input=" + quoted(corpus) + " --model_prefix=" + quoted(folder / "m") +
      " --vocab_size=120 --model_type=" + GetParam() +
      " --character_coverage=0.98 --hard_vocab_limit=false --minloglevel=2 >/dev/null 2>&1");
  const fs::path source = tavrin::testsupport::sourceDir();
  vocalframe::testing::runTool("/usr/bin/python3 " + quoted(source / "scripts" / "spm-to-tokenizer-json") +
                               " " + quoted(folder / "m.model") + " " + quoted(folder));

  std::vector<std::string> inputs = lines(300, 7);
  for (const char* word : kWords) inputs.emplace_back(word);
  inputs.insert(inputs.end(),
                {"", "   ", "  leading", "trailing  ", "tab\tinside", "\xE2\x91\xA0\xE2\x85\xA1",
                 "\xEF\xBD\x8B\xEF\xBD\x95\xEF\xBD\x82\xEF\xBD\x85", "UPPER case", "x y z", "qqqq"});
  const fs::path input = folder / "inputs.txt";
  writeLines(input, inputs);
  const std::string reference = vocalframe::testing::toolOutput(
      "spm_encode --model=" + quoted(folder / "m.model") + " --output_format=id < " + quoted(input));
  std::istringstream expectedLines(reference);
  const auto tokenizer = CtcTokenizer::loadFromDirectory(folder);
  std::size_t compared = 0;
  for (const std::string& text : inputs) {
    std::string expected;
    std::getline(expectedLines, expected);
    EXPECT_EQ(tokenizer->encode(text), idsOf(expected)) << "'" << text << "'";
    ++compared;
  }
  EXPECT_EQ(compared, inputs.size());
}

INSTANTIATE_TEST_SUITE_P(Models, SpmReferenceTest, ::testing::Values("unigram", "bpe"));

}  // namespace
}  // namespace vocalframe::boosting
