#include "speech/synthesis/SentencePieceTokenizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "speech/testing/SentencePieceModelBytes.h"

namespace vocalframe::synthesis {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SentencePieceProto::ParseError;
using SentencePieceProto::ParseException;
using vocalframe::testing::appendLengthDelimited;
using vocalframe::testing::textBytes;

Bytes model(std::initializer_list<vocalframe::testing::PieceSpec> pieces) {
  return vocalframe::testing::sentencePieceModel(pieces);
}

ParseError parseFailure(const Bytes& data) {
  try {
    SentencePieceTokenizer tokenizer(data);
  } catch (const ParseException& error) {
    return error.code();
  }
  ADD_FAILURE() << "parsed";
  return ParseError::invalidData;
}

#define W "\xE2\x96\x81"  // the word mark U+2581

TEST(SentencePieceTokenizerTest, EmptyModelAndEmptyTextGiveNoIds) {
  const SentencePieceTokenizer empty(Bytes{});
  EXPECT_TRUE(empty.pieces().empty());
  EXPECT_EQ(empty.maxPieceLength(), 0U);
  EXPECT_TRUE(empty.encode("hello").empty());
  const SentencePieceTokenizer tokenizer(model({{W "a", -1}, {W "b", -1}}));
  EXPECT_TRUE(tokenizer.encode("").empty());
  EXPECT_EQ(tokenizer.encode("a b"), (std::vector<int>{0, 1}));
  EXPECT_EQ(SentencePieceTokenizer::normalized(" a\tb  c"), W W "a\tb" W W "c");
}

TEST(SentencePieceTokenizerTest, ReadsPiecesInFileOrderWithTheirScores) {
  const SentencePieceTokenizer tokenizer(model({{"<unk>", 0}, {W "he", -3.5f}, {"", -1}, {"llo", -2}}));
  const std::vector<SentencePieceProto::Piece> expected{{"<unk>", 0}, {W "he", -3.5f}, {"", -1}, {"llo", -2}};
  EXPECT_EQ(tokenizer.pieces(), expected);
  EXPECT_EQ(tokenizer.maxPieceLength(), 5U);  // "<unk>"
}

TEST(SentencePieceTokenizerTest, SegmentsByTheBestTotalScore) {
  struct Case {
    std::string_view name;
    Bytes model;
    std::string_view text;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"one better piece", model({{W "he", -3}, {"llo", -2}, {W "hello", -4}}), "hello", {2}},
      {"two better pieces", model({{W "he", -1}, {"llo", -2}, {W "hello", -4}}), "hello", {0, 1}},
      // ▁+ab and ▁a+b both total −2: the earlier start (longer last piece) stays.
      {"tie", model({{W, -1}, {"ab", -1}, {W "a", -1}, {"b", -1}}), "ab", {0, 1}},
      // The emoji has no piece: the whole text goes character by character.
      {"uncovered", model({{W, -1}, {"h", -1}, {"i", -1}, {W "hi", -0.5f}}), "hi\xF0\x9F\x98\x80", {0, 1, 2}},
      {"empty piece never matches", model({{"", 0}, {W "x", -1}}), "x", {1}},
      {"later duplicate", model({{W "x", -1}, {W "x", -1}}), "x", {1}},
      // Keys compare canonically: a decomposed piece matches precomposed text and back.
      {"canonical piece", model({{W, -1}, {"caf", -1}, {"e\xCC\x81", -1}}), "caf\xC3\xA9", {0, 1, 2}},
      {"canonical text", model({{W, -1}, {"\xC3\xA9", -1}, {"xy", -1}}), "e\xCC\x81", {0, 1}},
      // Lengths count the text's own scalars: two are more than the longest piece.
      {"canonical text too long", model({{W, -1}, {"\xC3\xA9", -1}}), "e\xCC\x81", {0}},
  };
  for (const Case& c : cases) {
    const SentencePieceTokenizer tokenizer(c.model);
    EXPECT_EQ(tokenizer.encode(c.text), c.ids) << c.name;
  }
}

TEST(SentencePieceTokenizerTest, ScoreOfAnotherWireTypeIsSkipped) {
  Bytes piece;
  appendLengthDelimited(piece, 1, textBytes("x"));
  piece.push_back(0x10);  // field 2 as a varint
  piece.push_back(0x05);
  Bytes data;
  appendLengthDelimited(data, 1, piece);
  const SentencePieceTokenizer tokenizer(data);
  ASSERT_EQ(tokenizer.pieces().size(), 1U);
  EXPECT_EQ(tokenizer.pieces()[0].score, 0.0f);
}

TEST(SentencePieceTokenizerTest, ReadsVarintsOfUpToTenBytes) {
  struct Case {
    Bytes bytes;
    std::uint64_t value;
    std::size_t end;
  };
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x96, 0x01}, 150, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       std::numeric_limits<std::uint64_t>::max(),
       10},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, 1ULL << 63, 10},
  };
  for (const Case& c : cases) {
    std::size_t position = 0;
    EXPECT_EQ(SentencePieceProto::readVarint(c.bytes, c.bytes.size(), position), c.value);
    EXPECT_EQ(position, c.end);
  }
  struct Failure {
    Bytes bytes;
    ParseError error;
    std::size_t position;
  };
  const Failure failures[] = {
      {{}, ParseError::unexpectedEnd, 0},
      {{0x80, 0x80}, ParseError::unexpectedEnd, 2},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, ParseError::invalidData, 10},
  };
  for (const Failure& f : failures) {
    std::size_t position = 0;
    try {
      SentencePieceProto::readVarint(f.bytes, f.bytes.size(), position);
      ADD_FAILURE() << "read";
    } catch (const ParseException& error) {
      EXPECT_EQ(error.code(), f.error);
      EXPECT_EQ(position, f.position);
    }
  }
}

TEST(SentencePieceTokenizerTest, MalformedFilesFailTheWholeLoad) {
  Bytes pastTheEnd = model({{W "a", -1}});
  pastTheEnd.insert(pastTheEnd.end(), {0x0A, 0x05, 0x0A});  // a piece of 5 bytes, 1 present
  Bytes badUtf8;
  appendLengthDelimited(badUtf8, 1, Bytes{0x0A, 0x02, 0xC3, 0x28});
  Bytes group = model({{W "a", -1}});
  group.push_back(0x0B);  // field 1, wire type 3
  Bytes shortScore;
  appendLengthDelimited(shortScore, 1, Bytes{0x15, 0x00, 0x00});
  Bytes hugeLength{0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  struct Case {
    std::string_view name;
    Bytes data;
    ParseError error;
  };
  const Case cases[] = {
      {"length past the end", pastTheEnd, ParseError::unexpectedEnd},
      {"invalid UTF-8", badUtf8, ParseError::invalidUtf8},
      {"group wire type", group, ParseError::invalidData},
      {"score cut short", shortScore, ParseError::unexpectedEnd},
      {"length beyond any position", hugeLength, ParseError::unexpectedEnd},
      {"fixed 64 cut short", Bytes{0x19, 0x00}, ParseError::unexpectedEnd},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFailure(c.data), c.error) << c.name;
}

}  // namespace
}  // namespace vocalframe::synthesis
