// Feeds arbitrary bytes, as an answer the Ask backend streams, to the readers that turn it
// into the pill's content: the block parser (paragraphs, lists, code, tables, links), the
// block reader of a growing answer and the inline markdown reader. They take any text; a
// crash, a sanitizer report, an exception, a hang, or a growing answer read otherwise than
// the whole text is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ask/AskAnswerBlocks.h"
#include "ask/AskContentBlock.h"
#include "ask/InlineMarkdown.h"

namespace {

// The answer streamed in pieces of 1 to 16 bytes (the first byte picks the length), each
// piece's blocks compared with those of the text read whole.
void streamAnswerBlocks(std::string_view text) {
  const std::size_t step = text.empty() ? 1 : 1 + static_cast<unsigned char>(text.front()) % 16;
  tavrin::ask::AskAnswerBlocks reader;
  for (std::size_t end = 0;; end = std::min(end + step, text.size())) {
    const std::string_view prefix = text.substr(0, end);
    reader.update(prefix);
    if (!std::ranges::equal(reader.blocks(), tavrin::ask::AskContentBlock::parse(prefix))) std::abort();
    if (end == text.size()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tavrin::ask::AskContentBlock::parse(text);
  (void)tavrin::ask::parseInlineMarkdown(text);
  streamAnswerBlocks(text);
  return 0;
}
