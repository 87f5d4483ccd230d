// Feeds arbitrary bytes to the reader of SentencePiece model files (downloaded with the
// speech synthesis voices). It may only give pieces or refuse with its parse error;
// anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "speech/synthesis/SentencePieceProto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)vocalframe::synthesis::SentencePieceProto::parsePieces(std::span<const std::uint8_t>(data, size));
  } catch (const vocalframe::synthesis::SentencePieceProto::ParseException&) {
  }
  return 0;
}
