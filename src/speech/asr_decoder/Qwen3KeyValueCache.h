#pragma once
// The decoder's static key-value cache, kept on our side: one zeroed array per cache input
// the decoder declares, fed to every pass whole, and the rows a pass hands back for the
// positions it was fed written in at those positions. Made for one generation; one
// thread at a time.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "speech/asr_decoder/Qwen3AsrModels.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::asr_decoder {

class Qwen3KeyValueCache {
 public:
  explicit Qwen3KeyValueCache(const Qwen3DecoderCaches& layout);

  int64_t capacity() const { return layout_.capacity; }
  // Adds every cache, under its input name, to a pass's inputs.
  void addInputs(std::map<std::string, foundation::MultiArray>& inputs) const;
  // Arrays, by output name, that take a pass's rows for `count` positions.
  std::map<std::string, foundation::MultiArray> rowsFor(int64_t count);
  // Writes the rows of the last pass over positions first … first + count − 1, which
  // must lie within the capacity.
  void write(int64_t first, int64_t count);

 private:
  Qwen3DecoderCaches layout_;
  std::size_t rowBytes_ = 0;  // one position of one cache
  std::vector<foundation::MultiArray> caches_;
  std::vector<foundation::MultiArray> rows_;  // of the last rowsFor
};

}  // namespace vocalframe::asr_decoder
