// Feeds arbitrary bytes to the reader of "tokenizer.json", the tokenizer description a
// downloaded model folder ships, and encodes a few texts with whatever it accepts. The
// reader may only accept or refuse (its format error or the JSON layer's error); anything
// else (a crash, a sanitizer report, another exception, a hang) is a finding.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "foundation/JsonError.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TokenizerJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto tokenizer = vocalframe::boosting::TokenizerJson::parse(bytes);
    for (const std::string_view text : {"", "hello world", "Kubernetes  und Caf\xC3\xA9", "\xE2\x96\x81x"})
      (void)tokenizer->encode(text);
  } catch (const vocalframe::boosting::TokenizerFormatError&) {
  } catch (const tavrin::foundation::JsonDecodingError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
