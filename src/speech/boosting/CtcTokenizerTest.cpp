#include "speech/boosting/CtcTokenizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/Base64.h"
#include "foundation/JsonWriter.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TokenizerJson.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using tavrin::foundation::Json;

constexpr const char* kMark = "\xE2\x96\x81";  // U+2581

// A small converted SentencePiece Unigram vocabulary.
Json unigramTokenizer() {
  Json vocab = Json::array();
  const std::vector<std::pair<std::string, double>> pieces = {
      {"<unk>", 0.0}, {std::string(kMark), -2.0},        {"a", -3.0},  {"b", -3.0},
      {"c", -3.0},    {std::string(kMark) + "ab", -1.5}, {"ab", -2.5}, {"abc", -4.0},
      {"1", -3.0},    {std::string(kMark) + "c", -2.2}};
  for (const auto& [piece, score] : pieces) vocab.push_back(Json::array({piece, score}));
  return Json{
      {"version", "1.0"},
      {"added_tokens", Json::array({Json{{"id", 0}, {"content", "<unk>"}, {"special", true}}})},
      {"normalizer", Json{{"type", "Sequence"},
                          {"normalizers", Json::array({Json{{"type", "NFKC"}}, Json{{"type", "Lowercase"}},
                                                       Json{{"type", "Strip"}}})}}},
      {"pre_tokenizer", Json{{"type", "Metaspace"}, {"replacement", kMark}, {"prepend_scheme", "always"}}},
      {"model", Json{{"type", "Unigram"}, {"unk_id", 0}, {"vocab", vocab}}}};
}

std::vector<int> encodeWith(const Json& tokenizer, std::string_view text) {
  return TokenizerJson::parse(tokenizer.dump())->encode(text);
}

TEST(TokenizerJsonTest, UnigramFindsTheBestSegmentation) {
  const Json tokenizer = unigramTokenizer();
  struct Case {
    std::string_view text;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"ab", {5}},                        // ▁ab beats ▁ + ab
      {"AB C", {5, 9}},                   // lower-cased, each word with its mark
      {"\xEF\xBC\xA1\xEF\xBD\x82", {5}},  // full-width letters fold under NFKC
      {"abc", {5, 4}},                    // ▁ab + c (−4.7) beats ▁ + abc (−6.0)
      {"a\xC3\xA9\xC3\xA9"
       "b",
       {1, 2, 0, 3}},  // unknown characters fuse into one <unk>
      {"  ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeWith(tokenizer, c.text), c.ids) << c.text;
}

TEST(TokenizerJsonTest, PreTokenizerForms) {
  Json tokenizer = unigramTokenizer();
  tokenizer["pre_tokenizer"] =
      Json{{"type", "Metaspace"}, {"replacement", kMark}, {"add_prefix_space", false}};
  EXPECT_EQ(encodeWith(tokenizer, "ab ab"), (std::vector<int>{6, 5}));
  tokenizer["pre_tokenizer"] =
      Json{{"type", "Sequence"},
           {"pretokenizers",
            Json::array({Json{{"type", "WhitespaceSplit"}},
                         Json{{"type", "Metaspace"}, {"replacement", kMark}, {"prepend_scheme", "first"}}})}};
  EXPECT_EQ(encodeWith(tokenizer, "ab\tab"), (std::vector<int>{5, 6}));
}

TEST(TokenizerJsonTest, NormalizerSteps) {
  Json tokenizer = unigramTokenizer();
  tokenizer["normalizer"] =
      Json{{"type", "Sequence"},
           {"normalizers",
            Json::array({Json{{"type", "Replace"}, {"pattern", Json{{"String", "x"}}}, {"content", "ab"}},
                         Json{{"type", "Replace"}, {"pattern", Json{{"Regex", "b{2,}"}}}, {"content", "b"}},
                         Json{{"type", "Prepend"}, {"prepend", kMark}}, Json{{"type", "NFC"}}})}};
  tokenizer["pre_tokenizer"] = nullptr;
  EXPECT_EQ(encodeWith(tokenizer, "x"), (std::vector<int>{5}));
  EXPECT_EQ(encodeWith(tokenizer, "abbb"), (std::vector<int>{5}));
}

TEST(TokenizerJsonTest, AddedTokensSplitTheTextAndSpecialOnesAreNeverProduced) {
  Json tokenizer = unigramTokenizer();
  tokenizer["added_tokens"].push_back(Json{{"id", 8}, {"content", "<one>"}, {"special", false}});
  EXPECT_EQ(encodeWith(tokenizer, "ab<one>ab"), (std::vector<int>{5, 8, 5}));
  EXPECT_EQ(encodeWith(tokenizer, "<unk>"), encodeWith(unigramTokenizer(), "<unk>"));
}

TEST(TokenizerJsonTest, BpeMergesByRank) {
  const Json tokenizer = {
      {"normalizer", nullptr},
      {"pre_tokenizer", Json{{"type", "Metaspace"}, {"replacement", kMark}, {"prepend_scheme", "always"}}},
      {"model",
       Json{{"type", "BPE"},
            {"unk_token", "<unk>"},
            {"fuse_unk", true},
            {"vocab", Json{{"<unk>", 0},
                           {kMark, 1},
                           {"a", 2},
                           {"b", 3},
                           {"ab", 4},
                           {std::string(kMark) + "ab", 5},
                           {std::string(kMark) + "a", 6}}},
            {"merges", Json::array({"a b", std::string(kMark) + " ab", Json::array({kMark, "a"})})}}}};
  EXPECT_EQ(encodeWith(tokenizer, "ab"), (std::vector<int>{5}));
  EXPECT_EQ(encodeWith(tokenizer, "aab"), (std::vector<int>{6, 4}));
  EXPECT_EQ(encodeWith(tokenizer, "a\xC3\xA9\xC3\xA9"), (std::vector<int>{6, 0}));
}

TEST(TokenizerJsonTest, UnsupportedOrMalformedPartsAreRefusedByName) {
  struct Case {
    std::string path;
    Json value;
    std::string named;
  };
  const Case cases[] = {
      {"/normalizer", Json{{"type", "BertNormalizer"}}, "BertNormalizer"},
      {"/pre_tokenizer", Json{{"type", "ByteLevel"}}, "ByteLevel"},
      {"/model/type", "WordPiece", "WordPiece"},
      {"/model/byte_fallback", true, "byte_fallback"},
      {"/model/vocab", Json::array({Json::array({1, 2})}), "Unigram"},
      {"/model/vocab", "not a list", "vocab"},
      {"/model/unk_id", 99, "unk_id"},
      {"/model/unk_id", "0", "unk_id"},
      {"/normalizer", Json{{"type", "Replace"}, {"pattern", Json{{"Regex", "a+("}}}, {"content", ""}},
       "Replace"},
      {"/normalizer", Json{{"type", "Precompiled"}, {"precompiled_charsmap", "%%%"}}, "Precompiled"},
      {"/pre_tokenizer/replacement", 5, "Metaspace"},
      {"/pre_tokenizer/prepend_scheme", "sometimes", "Metaspace"},
  };
  for (const auto& c : cases) {
    Json tokenizer = unigramTokenizer();
    tokenizer[Json::json_pointer(c.path)] = c.value;
    try {
      TokenizerJson::parse(tokenizer.dump());
      ADD_FAILURE() << "accepted " << c.path;
    } catch (const TokenizerFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
    }
  }
  Json bpe = {{"model", Json{{"type", "BPE"}, {"vocab", Json::object()}, {"merges", Json::array()}}}};
  const std::pair<const char*, Json> options[] = {{"dropout", 0.1},
                                                  {"continuing_subword_prefix", "##"},
                                                  {"end_of_word_suffix", "</w>"},
                                                  {"byte_fallback", true}};
  for (const auto& [option, value] : options) {
    Json refused = bpe;
    refused["model"][option] = value;
    EXPECT_THROW(TokenizerJson::parse(refused.dump()), TokenizerFormatError) << option;
  }
}

// A charsmap whose trie maps "A" to "a": the root unit, the unit of "A" with a leaf,
// the leaf unit holding the replacement's offset, then the replacement strings.
std::vector<std::uint8_t> charsmapMappingCapitalA(std::uint32_t leafValue) {
  const std::uint32_t rootOffset = 1;  // children of the root at 1 ^ byte
  const std::uint32_t nodeA = rootOffset ^ 'A';
  const std::uint32_t childOffset = 2;  // the leaf at nodeA ^ childOffset
  std::vector<std::uint32_t> units(nodeA + 4, 0);
  units[0] = rootOffset << 10;
  units[nodeA] = (childOffset << 10) | (1u << 8) | 'A';
  units[nodeA ^ childOffset] = leafValue;
  std::vector<std::uint8_t> blob;
  const auto put = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put(static_cast<std::uint32_t>(units.size() * 4));
  for (const auto unit : units) put(unit);
  for (const char c : std::string("a\0", 2)) blob.push_back(static_cast<std::uint8_t>(c));
  return blob;
}

Json withCharsmap(const std::vector<std::uint8_t>& blob) {
  Json tokenizer = unigramTokenizer();
  tokenizer["normalizer"] =
      Json{{"type", "Precompiled"}, {"precompiled_charsmap", tavrin::foundation::base64Encode(blob)}};
  return tokenizer;
}

TEST(TokenizerJsonTest, PrecompiledCharsmapMapsAndCorruptMapsNeverReadOutside) {
  EXPECT_EQ(encodeWith(withCharsmap(charsmapMappingCapitalA(0)), "AB"), (std::vector<int>{1, 2, 0}));
  // A replacement offset past the strings, and truncated maps.
  EXPECT_EQ(encodeWith(withCharsmap(charsmapMappingCapitalA(4000)), "ab"), (std::vector<int>{5}));
  auto truncated = charsmapMappingCapitalA(0);
  truncated.resize(40);
  EXPECT_THROW(TokenizerJson::parse(withCharsmap(truncated).dump()), TokenizerFormatError);
  EXPECT_THROW(TokenizerJson::parse(withCharsmap({1, 0}).dump()), TokenizerFormatError);
  // Offsets that lead outside the trie are no match.
  std::vector<std::uint8_t> wild = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(encodeWith(withCharsmap(wild), "ab"), (std::vector<int>{5}));
}

class CtcTokenizerFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(std::getenv("HOME")) / "tokenizer";
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(folder / name, std::ios::binary) << content;
  }
  CtcTokenizerError failure() {
    try {
      CtcTokenizer::loadFromDirectory(folder);
    } catch (const CtcTokenizerException& error) {
      description = error.what();
      return error.error();
    }
    ADD_FAILURE() << "loaded";
    return CtcTokenizerError::applicationSupportNotFound;
  }

  fs::path folder;
  std::string description;
};

TEST_F(CtcTokenizerFolderTest, LoadFailuresNameTheFolderOrTheFile) {
  EXPECT_EQ(failure(), CtcTokenizerError::tokenizerNotFound);
  EXPECT_EQ(description, "tokenizer.json not found at " + folder.string());
  write("tokenizer.json", unigramTokenizer().dump());
  EXPECT_EQ(failure(), CtcTokenizerError::missingFile);
  EXPECT_EQ(description, "Missing required file 'tokenizer_config.json' in " + folder.string());
  write("tokenizer_config.json", "{not json");
  EXPECT_EQ(failure(), CtcTokenizerError::initializationFailed);
  write("tokenizer_config.json", "{}");
  write("tokenizer.json", R"({"model":{"type":"Unigram","vocab":"x"}})");
  EXPECT_EQ(failure(), CtcTokenizerError::initializationFailed);
  EXPECT_EQ(description.rfind("Failed to initialize the CTC tokenizer: ", 0), 0u) << description;
  write("tokenizer.json", unigramTokenizer().dump());
  const auto tokenizer = CtcTokenizer::loadFromDirectory(folder);
  EXPECT_EQ(tokenizer->encode("ab"), (std::vector<int>{5}));
  EXPECT_EQ(tokenizer->encode("ab"), tokenizer->encode("ab"));
  // No published model serves the 110M variant: its folder is the published 0.6B one.
  EXPECT_EQ(CtcTokenizer::defaultModelDirectory().filename(), "parakeet-ctc-0.6b-onnx");
}

// The published folders ship only the piece list: pieces in merge order, then
// the characters, the blank last.
TEST_F(CtcTokenizerFolderTest, APieceListInMergeOrderEncodesAsItsBytePairModel) {
  const std::string m = kMark;
  write("vocab.txt", "<unk> 0\ner 1\nub 2\nuber 3\n" + m + "k 4\n" + m + "kuber 5\n" + m + "c 6\n" + m +
                         "cuber 7\n" + m + " 8\nk 9\nu 10\nb 11\ne 12\nr 13\nc 14\nx 15\n<blk> 16\n");
  const auto tokenizer = CtcTokenizer::loadFromDirectory(folder);
  const struct Case {
    std::string_view text;
    std::vector<int> ids;
  } cases[] = {
      {"Kuber", {5}},                // lower-cased: no piece has a capital
      {"  kuber   cuber ", {5, 7}},  // trimmed, one word mark per word
      {"kube", {4, 2, 12}},          // merges stop where no piece is listed
      {"bu", {8, 11, 10}},           // single characters where nothing merges
      {"k\xC3\xA9r", {4, 0, 13}},    // a character no piece covers is the unknown piece
      {"\xEF\xBD\x8B", {4}},         // NFKC: a full-width letter is the letter
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizer->encode(c.text), c.ids) << c.text;
  write("vocab.txt", "A 0\n" + m + " 1\na 2\n<blk> 3\n");
  EXPECT_EQ(CtcTokenizer::loadFromDirectory(folder)->encode("A a"), (std::vector<int>{1, 0, 1, 2}));
  write("vocab.txt", "a\n");
  EXPECT_EQ(failure(), CtcTokenizerError::initializationFailed);
}

}  // namespace
}  // namespace vocalframe::boosting
