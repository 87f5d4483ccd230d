// Feeds arbitrary bytes, as the files a downloaded model folder ships, to the readers of
// the speech models' vocabularies: "vocab.txt" lines of the published recogniser and the
// "vocab.json" of the boosting model. Each may only give a vocabulary or refuse with its
// model error; anything else is a finding. The readers take files, so each input is
// written to a private folder first.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "speech/asr/AsrModels.h"
#include "speech/asr/PublishedModelFiles.h"
#include "speech/boosting/CtcModels.h"

namespace {

// The private folder the inputs are written to, removed when the fuzzer ends.
struct ScratchFolder {
  ScratchFolder()
      : path(std::filesystem::temp_directory_path() / ("fuzz-vocabulary-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& folder() {
  static const ScratchFolder scratch;
  return scratch.path;
}

void write(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write(folder() / "vocab.txt", data, size);
  write(folder() / "vocab.json", data, size);
  try {
    (void)vocalframe::asr::readVocabularyLines(folder() / "vocab.txt");
  } catch (const vocalframe::asr::AsrModelsException&) {
  }
  try {
    (void)vocalframe::boosting::CtcModels::loadVocabulary(folder());
  } catch (const vocalframe::asr::AsrModelsException&) {
  }
  return 0;
}
