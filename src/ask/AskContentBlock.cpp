#include "ask/AskContentBlock.h"

#include <limits>

#include "ask/InlineMarkdown.h"
#include "foundation/UnicodeText.h"

namespace tavrin::ask {
namespace {

std::size_t leadingRun(std::string_view line, char marker) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == marker) ++n;
  return n;
}

std::vector<std::string_view> splitLines(std::string_view text, std::string& normalized) {
  normalized.clear();
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized += text[i];
  }
  std::vector<std::string_view> lines;
  std::string_view rest = normalized;
  for (;;) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::string joined(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) text += '\n';
    text += lines[i];
  }
  return text;
}

// The decimal text of start + offset, held at the largest value instead of overflowing.
std::string listNumber(std::int64_t start, std::size_t offset) {
  const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - start);
  if (offset > room) return std::to_string(std::numeric_limits<std::int64_t>::max());
  return std::to_string(start + static_cast<std::int64_t>(offset));
}

}  // namespace

// Spaces, tabs and the other space separators; line breaks are not part of a line here.
bool AskContentBlock::isLineSpace(char32_t c) {
  return c != U'\n' && c != U'\r' && foundation::isWhitespace(c);
}

std::string_view AskContentBlock::trimmedLine(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size()) {
    const auto c = foundation::codePointAt(line, start);
    if (!c || !isLineSpace(*c)) break;
    std::size_t next = start;
    while (++next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) {
    }
    start = next;
  }
  std::size_t end = line.size();
  while (end > start) {
    const auto c = foundation::codePointBefore(line, end);
    if (!c || !isLineSpace(*c)) break;
    std::size_t previous = end - 1;
    while (previous > start && (static_cast<unsigned char>(line[previous]) & 0xC0) == 0x80) --previous;
    end = previous;
  }
  return line.substr(start, end - start);
}

bool AskContentBlock::isTableSeparator(std::string_view line) {
  bool any = false;
  std::size_t start = 0;
  while (start <= line.size()) {
    const auto end = std::min(line.find('|', start), line.size());
    std::string_view piece = line.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    any = true;
    piece = trimmedLine(piece);
    while (!piece.empty() && piece.front() == ':') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ':') piece.remove_suffix(1);
    if (piece.size() < 3 || piece.find_first_not_of('-') != std::string_view::npos) return false;
  }
  return any;
}

std::optional<AskCodeFence> AskContentBlock::fenceOpening(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  const std::size_t run = leadingRun(line, line[0]);
  if (run < 3) return std::nullopt;
  const std::string_view language = trimmedLine(line.substr(run));
  return AskCodeFence{line[0], static_cast<std::int64_t>(run),
                      language.empty() ? std::nullopt : std::optional<std::string>(language)};
}

bool AskContentBlock::isClosingFence(std::string_view line, const AskCodeFence& fence) {
  if (line.empty() || line[0] != fence.marker) return false;
  const std::size_t run = leadingRun(line, fence.marker);
  return static_cast<std::int64_t>(run) >= fence.length && trimmedLine(line.substr(run)).empty();
}

std::optional<std::pair<std::int64_t, std::string>> AskContentBlock::headingLine(std::string_view line) {
  const std::size_t run = leadingRun(line, '#');
  if (run < 1 || run > 6 || run >= line.size() || line[run] != ' ') return std::nullopt;
  return std::pair{static_cast<std::int64_t>(run), std::string(line.substr(run + 1))};
}

bool AskContentBlock::isThematicBreakLine(std::string_view line) {
  std::string compact;
  for (char c : line)
    if (c != ' ') compact += c;
  if (compact.size() < 3 || (compact[0] != '-' && compact[0] != '*' && compact[0] != '_')) return false;
  return compact.find_first_not_of(compact[0]) == std::string::npos;
}

std::optional<std::string> AskContentBlock::bulletItem(std::string_view line) {
  if (line.size() < 2 || (line[0] != '-' && line[0] != '*' && line[0] != '+') || line[1] != ' ')
    return std::nullopt;
  return std::string(line.substr(2));
}

std::optional<std::pair<std::int64_t, std::string>> AskContentBlock::orderedItem(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // A run of other numeric characters (such as Arabic-Indic digits) is not a list number.
  if (digits == 0 || line.substr(digits, 2) != ". ") return std::nullopt;
  std::int64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = line[i] - '0';
    if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return std::pair{number, std::string(line.substr(digits + 2))};
}

std::optional<std::string> AskContentBlock::quoteLine(std::string_view line) {
  if (line.empty() || line[0] != '>') return std::nullopt;
  line.remove_prefix(1);
  if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
  return std::string(line);
}

bool AskContentBlock::isLiteralLine(std::string_view line) {
  return line.find("![") != std::string_view::npos || (line.starts_with('<') && line.ends_with('>'));
}

bool AskContentBlock::requiresLiteralRendering(const std::vector<std::string_view>& lines) {
  std::optional<AskCodeFence> fence;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trimmedLine(lines[i]);
    if (fence) {
      if (isClosingFence(line, *fence)) fence.reset();
      continue;
    }
    if ((fence = fenceOpening(line))) continue;
    if (isLiteralLine(line)) return true;
    if (line.find('|') != std::string_view::npos && i + 1 < lines.size() && isTableSeparator(lines[i + 1]))
      return true;
  }
  return false;
}

std::vector<AskContentBlock> AskContentBlock::parse(std::string_view text) {
  std::string normalized;
  const std::vector<std::string_view> lines = splitLines(text, normalized);
  if (requiresLiteralRendering(lines)) return {AskContentBlock{Literal{std::string(text)}}};
  std::vector<AskContentBlock> blocks;
  const auto trimmedAt = [&](std::size_t i) { return trimmedLine(lines[i]); };
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = trimmedAt(i);
    if (line.empty()) {
      ++i;
    } else if (const auto fence = fenceOpening(line)) {
      const std::size_t first = ++i;
      while (i < lines.size() && !isClosingFence(trimmedAt(i), *fence)) ++i;
      std::size_t last = i;
      if (i < lines.size())
        ++i;
      else if (last > first && lines[last - 1].empty())
        --last;
      blocks.push_back({Code{fence->language, joined(lines, first, last)}});
    } else if (auto heading = headingLine(line)) {
      blocks.push_back({Heading{heading->first, std::move(heading->second)}});
      ++i;
    } else if (isThematicBreakLine(line)) {
      blocks.push_back({ThematicBreak{}});
      ++i;
    } else if (auto bullet = bulletItem(line)) {
      UnorderedList list{{std::move(*bullet)}};
      while (++i < lines.size())
        if (auto item = bulletItem(trimmedAt(i)))
          list.items.push_back(std::move(*item));
        else
          break;
      blocks.push_back({std::move(list)});
    } else if (auto ordered = orderedItem(line)) {
      OrderedList list{ordered->first, {std::move(ordered->second)}};
      while (++i < lines.size())
        if (auto item = orderedItem(trimmedAt(i)))
          list.items.push_back(std::move(item->second));
        else
          break;
      blocks.push_back({std::move(list)});
    } else if (auto quote = quoteLine(line)) {
      std::string quoted = std::move(*quote);
      while (++i < lines.size())
        if (auto more = quoteLine(trimmedAt(i)))
          quoted += "\n" + *more;
        else
          break;
      blocks.push_back({BlockQuote{std::move(quoted)}});
    } else {
      const std::size_t first = i;
      while (++i < lines.size()) {
        const std::string_view next = trimmedAt(i);
        if (next.empty() || fenceOpening(next) || headingLine(next) || isThematicBreakLine(next) ||
            bulletItem(next) || orderedItem(next) || quoteLine(next))
          break;
      }
      blocks.push_back({Paragraph{joined(lines, first, i)}});
    }
  }
  if (blocks.empty()) blocks.push_back({Literal{std::string(text)}});
  return blocks;
}

std::string AskContentBlock::flattenLinks(std::string_view text) {
  std::string out;
  for (;;) {
    const auto open = text.find('[');
    if (open == std::string_view::npos) break;
    const auto close = text.find(']', open + 1);
    if (close == std::string_view::npos || text.substr(close, 2) != "](") break;
    const auto end = text.find(')', close + 2);
    if (end == std::string_view::npos) break;
    const std::string_view label = text.substr(open + 1, close - open - 1);
    const std::string_view target = text.substr(close + 2, end - close - 2);
    out.append(text.substr(0, open)).append(label);
    if (label != target) out.append(" (").append(target).append(")");
    text.remove_prefix(end + 1);
    if (text.empty()) break;
  }
  out.append(text);
  return out;
}

std::string AskContentBlock::inlinePlainText(std::string_view text) {
  auto parsed = parseInlineMarkdown(text);
  return parsed ? std::move(parsed->text) : std::string(text);
}

std::string AskContentBlock::blockPlainText(const AskContentBlock& block) {
  const auto plain = [](std::string_view text) { return inlinePlainText(flattenLinks(text)); };
  std::string out;
  const auto line = [&out](std::string_view piece) {
    if (!out.empty()) out += '\n';
    out += piece;
  };
  if (const auto* paragraph = std::get_if<Paragraph>(&block.value)) return plain(paragraph->text);
  if (const auto* heading = std::get_if<Heading>(&block.value)) return plain(heading->text);
  if (const auto* list = std::get_if<UnorderedList>(&block.value)) {
    for (const auto& item : list->items) line("\u2022 " + plain(item));
    return out;
  }
  if (const auto* list = std::get_if<OrderedList>(&block.value)) {
    for (std::size_t i = 0; i < list->items.size(); ++i)
      line(listNumber(list->start, i) + ". " + plain(list->items[i]));
    return out;
  }
  if (const auto* quote = std::get_if<BlockQuote>(&block.value)) {
    std::string_view rest = quote->text;
    bool first = true;
    for (;;) {
      const auto end = rest.find('\n');
      if (!first) out += '\n';
      first = false;
      out += "> " + plain(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return out;
  }
  if (const auto* code = std::get_if<Code>(&block.value)) return code->text;
  if (const auto* literal = std::get_if<Literal>(&block.value)) return literal->text;
  return "---";
}

std::string AskContentBlock::plainText(std::string_view text, backend::TavrinAskDraftKind kind) {
  if (kind == backend::TavrinAskDraftKind::draft) return std::string(text);
  std::string out;
  for (const auto& block : parse(text)) {
    if (!out.empty()) out += "\n\n";
    out += blockPlainText(block);
  }
  return out;
}

}  // namespace tavrin::ask
