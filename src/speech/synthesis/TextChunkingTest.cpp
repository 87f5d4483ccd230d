#include "speech/synthesis/TextChunking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/testing/SentencePieceModelBytes.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

using Texts = std::vector<std::string>;

// One piece per printable ASCII character and the word mark: a text costs one token
// per character plus one.
const SentencePieceTokenizer& characterTokenizer() {
  static const SentencePieceTokenizer tokenizer = [] {
    static std::vector<std::string> texts{"\xE2\x96\x81"};
    for (char c = 0x21; c < 0x7F; ++c) texts.emplace_back(1, c);
    std::vector<vocalframe::testing::PieceSpec> pieces;
    for (const std::string& t : texts) pieces.push_back({t, -1});
    return SentencePieceTokenizer(vocalframe::testing::sentencePieceModel(pieces));
  }();
  return tokenizer;
}

TEST(TextChunkingTest, CountsTheModelsOwnTokens) {
  EXPECT_EQ(tokenCount("", characterTokenizer()), 0U);
  EXPECT_EQ(tokenCount("ab c", characterTokenizer()), 5U);
}

TEST(TextChunkingTest, SplitsSentencesExceptAfterAbbreviationsInitialsAndBeforeNumbers) {
  struct Case {
    std::string text;
    Texts sentences;
  };
  const Case cases[] = {
      {"Dr. Smith arrived.", {"Dr. Smith arrived."}},
      {"J. R. Smith went home. Then left.", {"J. R. Smith went home.", "Then left."}},
      {"It costs 3.50 now.", {"It costs 3.50 now."}},
      {"U.S. Army", {"U.S.", "Army"}},
      {"e.g. this", {"e.", "g.", "this"}},
      {"Stop!Go? ok", {"Stop!", "Go?", "ok"}},
      {"Hi! \tDr. Who", {"Hi!", "Dr. Who"}},
      {"Dr\t. x", {"Dr\t.", "x"}},
      {"Mr  . Approx. APPROXIMATELY. end", {"Mr  . Approx. APPROXIMATELY.", "end"}},
      {"line one\nstill. two", {"line one\nstill.", "two"}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitSentences(c.text), c.sentences) << c.text;
}

TEST(TextChunkingTest, SplitsClausesExceptCommasInsideNumbers) {
  struct Case {
    std::string text;
    Texts clauses;
  };
  const Case cases[] = {
      {"1,000 apples, 2 pears", {"1,000 apples,", "2 pears"}},
      {"a;b: c", {"a;", "b:", "c"}},
      {",x,", {",", "x,"}},
      {"1, 2", {"1,", "2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitClauses(c.text), c.clauses) << c.text;
}

TEST(TextChunkingTest, ShortTextsStayOneTrimmedChunk) {
  EXPECT_EQ(chunkText("", characterTokenizer(), 50), Texts{""});
  EXPECT_EQ(chunkText(" \n\u2029 ", characterTokenizer(), 50), Texts{""});
  EXPECT_EQ(chunkText("\n One. Two! ", characterTokenizer(), 50), Texts{"One. Two!"});
  // A tab is not trimmed here (it is a blank, not a line white space).
  EXPECT_EQ(chunkText("\tx", characterTokenizer(), 50), Texts{"\tx"});
}

TEST(TextChunkingTest, LongTextsPackSentencesThenClausesThenWordsWithinTheBudget) {
  const int budget = 21;
  struct Case {
    std::string text;
    Texts chunks;
  };
  const Case cases[] = {
      {"One two. Three four. Five six seven.", {"One two. Three four.", "Five six seven."}},
      {"Alpha beta, gamma delta, epsilon zeta eta.", {"Alpha beta,", "gamma delta,", "epsilon zeta eta."}},
      {"aa bb cc dd ee ff gg hh ii jj", {"aa bb cc dd ee ff gg", "hh ii jj"}},
      {"Short. abcdefghijklmnopqrstuvwxyz end.", {"Short.", "abcdefghijklmnopqrstuvwxyz", "end."}},
  };
  for (const Case& c : cases) {
    const Texts chunks = chunkText(c.text, characterTokenizer(), budget);
    EXPECT_EQ(chunks, c.chunks) << c.text;
  }
  EXPECT_EQ(splitByWords("abcdefghijklmnopqrstuvwxyz", characterTokenizer(), budget),
            Texts{"abcdefghijklmnopqrstuvwxyz"});
}

TEST(TextChunkingTest, PreparesChunksForTheModel) {
  struct Case {
    std::string chunk;
    PreparedText prepared;
  };
  const std::string pad(8, ' ');
  const Case cases[] = {
      {"", {pad, 3}},
      {"hello, world,;", {pad + "Hello, world.", 3}},
      {"one two three four five", {"One two three four five.", 1}},
      {"3 apples", {pad + "3 apples.", 3}},
      {"\"quoted\"", {pad + "\"quoted\".", 3}},
      {"wait\xE2\x80\xA6", {pad + "Wait\xE2\x80\xA6.", 3}},
      {" a\nb \t c? ", {pad + "A b c?", 3}},
      {"\xC3\x9F"
       "ig",
       {pad + "SSig.", 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(prepareText(c.chunk), c.prepared) << c.chunk;
}

}  // namespace
}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
