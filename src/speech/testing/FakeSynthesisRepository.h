#pragma once
// A synthesis repository on disk for logic tests, laid out as the public export: the
// four graph files (empty: the fake runtime answers for them), the tokenizer (one
// piece per printable ASCII character, the word mark and "▁a") and the stock voice
// "alba" (125 frames of 0.25). Test code only.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "speech/testing/FakeSynthesisModels.h"
#include "speech/testing/Files.h"
#include "speech/testing/SentencePieceModelBytes.h"

namespace vocalframe::testing {

inline std::string floatFileBytes(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

inline ModelBytes characterTokenizerModel() {
  std::vector<std::string> texts{"\xE2\x96\x81",
                                 "\xE2\x96\x81"
                                 "a"};
  for (char c = 0x21; c < 0x7F; ++c) texts.emplace_back(1, c);
  std::vector<ScoredPiece> pieces;
  for (const std::string& t : texts) pieces.push_back({t, -1});
  return sentencePieceModel(pieces);
}

// Writes the tokenizer and the stock voice "alba" of the repository at `repository`.
inline void writeSynthesisData(const std::filesystem::path& repository) {
  const ModelBytes tokenizer = characterTokenizerModel();
  writeWholeFile(repository / "tokenizer.model", std::string(tokenizer.begin(), tokenizer.end()));
  writeWholeFile(repository / "voices" / "alba.bin", floatFileBytes(std::vector<float>(125 * 1024, 0.25f)));
}

// Writes the repository at `repository` (cache/Models/pocket-tts).
inline void writeFakeSynthesisRepository(const std::filesystem::path& repository) {
  for (const char* model :
       {"text_conditioner.onnx", "flow_lm_main.onnx", "flow_lm_flow.onnx", "mimi_decoder.onnx"})
    writeWholeFile(repository / "onnx" / model, "");
  writeSynthesisData(repository);
}

}  // namespace vocalframe::testing
