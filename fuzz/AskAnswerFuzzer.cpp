// Feeds arbitrary bytes, as an answer the Ask backend streams, to the readers that turn it
// into the pill's content: the block parser (paragraphs, lists, code, tables, links) and
// the inline markdown reader. They take any text; a crash, a sanitizer report, an
// exception or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ask/AskContentBlock.h"
#include "ask/InlineMarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tavrin::ask::AskContentBlock::parse(text);
  (void)tavrin::ask::parseInlineMarkdown(text);
  return 0;
}
