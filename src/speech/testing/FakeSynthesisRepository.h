#pragma once
// A synthesis repository on disk for logic tests: the required entries (the model
// files are empty: the fake runtime answers for them), the constants (text embedding
// row r starts with r, a tokenizer of one piece per printable ASCII character, the
// word mark and "▁a"), the stock voice "alba" and the fake Mimi decoder's state.
// Test code only.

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
  std::vector<PieceSpec> pieces;
  for (const std::string& t : texts) pieces.push_back({t, -1});
  return sentencePieceModel(pieces);
}

// Writes the repository at `repository` (cache/Models/pocket-tts).
inline void writeFakeSynthesisRepository(const std::filesystem::path& repository) {
  const auto constants = repository / "constants_bin";
  for (const char* model :
       {"cond_step.onnx", "flowlm_step.onnx", "flow_decoder.onnx", "mimi_decoder_v2.onnx"})
    writeWholeFile(repository / model, "");
  writeWholeFile(constants / "bos_emb.bin", floatFileBytes(std::vector<float>(32, 0.5f)));
  std::vector<float> table(4001 * 1024, 0.0f);
  for (std::size_t row = 0; row < 4001; ++row) table[row * 1024] = static_cast<float>(row);
  writeWholeFile(constants / "text_embed_table.bin", floatFileBytes(table));
  const ModelBytes tokenizer = characterTokenizerModel();
  writeWholeFile(constants / "tokenizer.model", std::string(tokenizer.begin(), tokenizer.end()));
  writeWholeFile(constants / "alba_audio_prompt.bin", floatFileBytes(std::vector<float>(125 * 1024, 0.25f)));
  writeFakeMimiState(repository);
}

}  // namespace vocalframe::testing
