#pragma once
// A reader for the few parts of the protocol-buffer wire format that a SentencePiece
// model file needs: the ordered pieces with their scores. Everything else in the file
// (trainer and normaliser settings, piece types) is skipped. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/PackageError.h"

namespace vocalframe::synthesis::SentencePieceProto {

struct Piece {
  std::string piece;  // UTF-8; U+2581 marks a word boundary
  float score = 0;

  bool operator==(const Piece&) const = default;
};

enum class ParseError { invalidData, unexpectedEnd, invalidUtf8 };

class ParseException : public foundation::PackageError<ParseError> {
 public:
  explicit ParseException(ParseError code);
};

using Bytes = std::span<const std::uint8_t>;

// The whole file to its pieces, in file order; an empty file has none.
std::vector<Piece> parsePieces(Bytes data);
// One piece message occupying [start, end) of `data`.
Piece parsePiece(Bytes data, std::size_t start, std::size_t end);
// A varint at `position`, which must stay below `limit`; advances `position`.
std::uint64_t readVarint(Bytes data, std::size_t limit, std::size_t& position);

}  // namespace vocalframe::synthesis::SentencePieceProto
