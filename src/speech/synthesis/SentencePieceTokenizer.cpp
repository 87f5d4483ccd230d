#include "speech/synthesis/SentencePieceTokenizer.h"

#include <utility>

namespace vocalframe::synthesis {
namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81";  // U+2581

std::vector<std::pair<std::string, double>> scoredPieces(
    const std::vector<SentencePieceProto::Piece>& pieces) {
  std::vector<std::pair<std::string, double>> scored;
  scored.reserve(pieces.size());
  for (const auto& piece : pieces) scored.emplace_back(piece.piece, piece.score);
  return scored;
}

constexpr boosting::UnigramModel::Rules kRules{.unknownCharacters = false,
                                               .laterDuplicateWins = true,
                                               .canonicalKeys = true,
                                               .singlePrecisionSums = true};

}  // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::span<const std::uint8_t> data)
    : pieces_(SentencePieceProto::parsePieces(data)), model_(scoredPieces(pieces_), std::nullopt, kRules) {}

std::string SentencePieceTokenizer::normalized(std::string_view text) {
  if (text.empty()) return {};
  std::string out(kWordMark);
  out.reserve(text.size() * 3 + kWordMark.size());
  for (const char c : text) {
    if (c == ' ') {
      out += kWordMark;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vocalframe::synthesis
