#pragma once
// SentencePiece model files written by hand, field by field, for tokenizer tests:
// pieces with fixed 32-bit scores and piece types, and fields the reader must skip.
// Test code only.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vocalframe::testing {

using ModelBytes = std::vector<std::uint8_t>;

inline void appendVarint(ModelBytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendLengthDelimited(ModelBytes& out, std::uint64_t field, const ModelBytes& body) {
  appendVarint(out, field << 3 | 2);
  appendVarint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

inline ModelBytes textBytes(std::string_view text) { return ModelBytes(text.begin(), text.end()); }

inline ModelBytes pieceMessage(std::string_view text, float score) {
  ModelBytes out;
  appendLengthDelimited(out, 1, textBytes(text));
  out.push_back(0x15);  // field 2, fixed 32 bits
  const auto bits = std::bit_cast<std::uint32_t>(score);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
  out.push_back(0x18);  // field 3 (the piece type), a varint
  out.push_back(0x01);
  return out;
}

struct PieceSpec {
  std::string_view text;
  float score;
};

// A model file of `pieces` in order, between a trainer-settings message and a varint
// field that the reader skips.
inline ModelBytes sentencePieceModel(const std::vector<PieceSpec>& pieces) {
  ModelBytes out;
  appendLengthDelimited(out, 2, textBytes("trainer settings"));
  for (const PieceSpec& p : pieces) appendLengthDelimited(out, 1, pieceMessage(p.text, p.score));
  out.push_back(0x28);  // field 5, a varint
  out.push_back(0x07);
  return out;
}

inline ModelBytes sentencePieceModel(std::initializer_list<PieceSpec> pieces) {
  return sentencePieceModel(std::vector<PieceSpec>(pieces));
}

}  // namespace vocalframe::testing
