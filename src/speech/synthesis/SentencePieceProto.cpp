#include "speech/synthesis/SentencePieceProto.h"

#include <bit>

#include "foundation/Utf16Text.h"

namespace vocalframe::synthesis::SentencePieceProto {
namespace {

enum WireType : std::uint64_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };
constexpr std::uint64_t kPiecesField = 1;
constexpr std::uint64_t kPieceTextField = 1;
constexpr std::uint64_t kPieceScoreField = 2;

const char* describe(ParseError code) {
  switch (code) {
    case ParseError::invalidData:
      return "The tokenizer model is not valid protocol-buffer data.";
    case ParseError::unexpectedEnd:
      return "The tokenizer model ends in the middle of a field.";
    case ParseError::invalidUtf8:
      return "A piece of the tokenizer model is not valid UTF-8.";
  }
  return "";
}

// Moves past `count` bytes that must lie inside the message.
void advance(std::size_t& position, std::uint64_t count, std::size_t limit) {
  if (count > limit - position) throw ParseException(ParseError::unexpectedEnd);
  position += static_cast<std::size_t>(count);
}

std::size_t lengthDelimitedEnd(Bytes data, std::size_t limit, std::size_t& position) {
  const std::uint64_t length = readVarint(data, limit, position);
  const std::size_t start = position;
  advance(position, length, limit);
  return start;
}

void skipField(Bytes data, std::uint64_t wireType, std::size_t limit, std::size_t& position) {
  switch (wireType) {
    case kVarint:
      readVarint(data, limit, position);
      return;
    case kFixed64:
      advance(position, 8, limit);
      return;
    case kLengthDelimited:
      lengthDelimitedEnd(data, limit, position);
      return;
    case kFixed32:
      advance(position, 4, limit);
      return;
    default:
      throw ParseException(ParseError::invalidData);
  }
}

}  // namespace

ParseException::ParseException(ParseError code) : PackageError(code, describe(code)) {}

std::uint64_t readVarint(Bytes data, std::size_t limit, std::size_t& position) {
  if (position >= limit) throw ParseException(ParseError::unexpectedEnd);
  std::uint64_t value = 0;
  for (int index = 0; index < 10; ++index) {
    if (position >= limit) {
      position = limit;
      throw ParseException(ParseError::unexpectedEnd);
    }
    const std::uint8_t byte = data[position++];
    if (index == 9) {
      // Only one bit of the tenth byte fits in 64 bits; a further byte is too many.
      value |= static_cast<std::uint64_t>(byte & 0x01) << 63;
      if ((byte & 0x80) != 0) throw ParseException(ParseError::invalidData);
      return value;
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
    if ((byte & 0x80) == 0) return value;
  }
  return value;
}

Piece parsePiece(Bytes data, std::size_t start, std::size_t end) {
  Piece piece;
  std::size_t position = start;
  while (position < end) {
    const std::uint64_t tag = readVarint(data, end, position);
    const std::uint64_t field = tag >> 3;
    const std::uint64_t wireType = tag & 7;
    if (field == kPieceTextField && wireType == kLengthDelimited) {
      const std::size_t textStart = lengthDelimitedEnd(data, end, position);
      const std::string_view text(reinterpret_cast<const char*>(data.data()) + textStart,
                                  position - textStart);
      if (!tavrin::foundation::isValidUtf8(text)) throw ParseException(ParseError::invalidUtf8);
      piece.piece = std::string(text);
    } else if (field == kPieceScoreField && wireType == kFixed32) {
      const std::size_t scoreStart = position;
      advance(position, 4, end);
      const std::uint32_t bits = static_cast<std::uint32_t>(data[scoreStart]) |
                                 static_cast<std::uint32_t>(data[scoreStart + 1]) << 8 |
                                 static_cast<std::uint32_t>(data[scoreStart + 2]) << 16 |
                                 static_cast<std::uint32_t>(data[scoreStart + 3]) << 24;
      piece.score = std::bit_cast<float>(bits);
    } else {
      skipField(data, wireType, end, position);
    }
  }
  return piece;
}

std::vector<Piece> parsePieces(Bytes data) {
  std::vector<Piece> pieces;
  std::size_t position = 0;
  const std::size_t end = data.size();
  while (position < end) {
    const std::uint64_t tag = readVarint(data, end, position);
    if ((tag >> 3) == kPiecesField && (tag & 7) == kLengthDelimited) {
      const std::size_t pieceStart = lengthDelimitedEnd(data, end, position);
      pieces.push_back(parsePiece(data, pieceStart, position));
    } else {
      skipField(data, tag & 7, end, position);
    }
  }
  return pieces;
}

}  // namespace vocalframe::synthesis::SentencePieceProto
