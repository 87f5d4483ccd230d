#include "ask/AskAnswerBlocks.h"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <utility>

#include "foundation/UnicodeText.h"

namespace tavrin::ask {

namespace {

using Block = AskContentBlock;

// What the rules on whole lines (blank line, thematic break, table separator, closing fence)
// look for besides spaces: a line holding any other character is none of these, however it
// goes on.
constexpr std::string_view kWholeLineRuleCharacters = "-*_|:`~";
// A trimmed line longer than this shows all that the rules on a line's start look at (a
// marker run, a heading's level, an item's marker); an ordered item's number is looked at apart.
constexpr std::size_t kDecidingLength = 8;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A line that cannot continue a paragraph.
bool beginsBlock(std::string_view line) {
  return line.empty() || Block::fenceOpening(line) || Block::headingLine(line) ||
         Block::isThematicBreakLine(line) || Block::bulletItem(line) || Block::orderedItem(line) ||
         Block::quoteLine(line);
}

// The text that later lines extend: a paragraph's, a quote's or a code block's.
std::string& growingText(AskContentBlock& block) {
  if (auto* paragraph = std::get_if<Block::Paragraph>(&block.value)) return paragraph->text;
  if (auto* quote = std::get_if<Block::BlockQuote>(&block.value)) return quote->text;
  return std::get<Block::Code>(block.value).text;
}

Block::Items& itemsOf(AskContentBlock& block) {
  if (auto* list = std::get_if<Block::UnorderedList>(&block.value)) return list->items;
  return std::get<Block::OrderedList>(block.value).items;
}

const Block::Items& itemsOf(const AskContentBlock& block) {
  if (const auto* list = std::get_if<Block::UnorderedList>(&block.value)) return list->items;
  return std::get<Block::OrderedList>(block.value).items;
}

bool isList(const AskContentBlock& block) {
  return std::holds_alternative<Block::UnorderedList>(block.value) ||
         std::holds_alternative<Block::OrderedList>(block.value);
}

// The text of a block that is not a list: none for a thematic break.
const std::string* blockText(const AskContentBlock& block) {
  if (const auto* paragraph = std::get_if<Block::Paragraph>(&block.value)) return &paragraph->text;
  if (const auto* heading = std::get_if<Block::Heading>(&block.value)) return &heading->text;
  if (const auto* quote = std::get_if<Block::BlockQuote>(&block.value)) return &quote->text;
  if (const auto* code = std::get_if<Block::Code>(&block.value)) return &code->text;
  return nullptr;
}

// Where the first line of a new block puts its text: none for a thematic break, and a code
// block's line gives its language.
std::string* firstTextOf(AskContentBlock& block) {
  return std::visit(
      [](auto& value) -> std::string* {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Block::UnorderedList> || std::is_same_v<T, Block::OrderedList>)
          return &value.items.front();
        else if constexpr (std::is_same_v<T, Block::Code>)
          return value.language ? &*value.language : nullptr;
        else if constexpr (std::is_same_v<T, Block::ThematicBreak>)
          return nullptr;
        else
          return &value.text;
      },
      block.value);
}

}  // namespace

AskAnswerBlocks::AskAnswerBlocks() : whole_{{Block::Literal{}}} {}

const std::string& AskAnswerBlocks::text() const {
  return std::get<Block::Literal>(whole_.front().value).text;
}

std::string& AskAnswerBlocks::mutableText() { return std::get<Block::Literal>(whole_.front().value).text; }

void AskAnswerBlocks::reset() {
  const std::size_t work = work_;
  *this = AskAnswerBlocks();
  work_ = work;
}

std::size_t AskAnswerBlocks::update(std::string_view text) {
  const std::string& old = this->text();
  const bool longEnough = text.size() >= old.size();
  // Telling a grown text from another one reads the text last read once more.
  if (longEnough) work_ += old.size();
  if (!longEnough || text.substr(0, old.size()) != old) reset();
  return read(text);
}

std::size_t AskAnswerBlocks::extend(std::string_view text) {
  assert(text.size() >= this->text().size());
  return read(text);
}

std::size_t AskAnswerBlocks::read(std::string_view text) {
  wasLiteral_ = literal_;
  shownBefore_ = this->text().size();
  afresh_ = shownBefore_ == 0;
  // The items of the open list read from complete lines stay; the unfinished line's may not.
  markdown_ = {.blocks = settled_};
  if (open_ == Open::bullets || open_ == Open::numbers)
    markdown_.items = itemsOf(blocks_[settled_]).size() - (shown_ && shown_->item ? 1 : 0);
  // The first text that may change: that of the first block (or item) after those that stay.
  trackedBlock_ = settled_;
  trackedItem_.reset();
  if (settled_ < blocks_.size() && isList(blocks_[settled_])) trackedItem_ = markdown_.items;
  markdown_.text = trackedTextSize();
  mutableText().append(text.substr(shownBefore_));
  work_ += text.size() - shownBefore_;
  readCompleteLines();
  showOpenLine();
  literal_ = completeLinesAreLiteral_ || openLineLiteral_ || blocks_.empty();
  return literal_ || wasLiteral_ ? 0 : markdown_.blocks;
}

std::size_t AskAnswerBlocks::unchangedText() const {
  // While the answer is shown as written, its whole text only grows.
  if (literal_ && wasLiteral_) return shownBefore_;
  return literal_ == wasLiteral_ ? markdown_.text : 0;
}

std::size_t AskAnswerBlocks::trackedTextSize() const {
  if (trackedBlock_ >= blocks_.size()) return 0;
  const AskContentBlock& block = blocks_[trackedBlock_];
  if (trackedItem_) {
    if (!isList(block)) return 0;
    const auto& items = itemsOf(block);
    return *trackedItem_ < items.size() ? items[*trackedItem_].size() : 0;
  }
  const std::string* text = blockText(block);
  return text ? text->size() : 0;
}

void AskAnswerBlocks::noteCutBack() { markdown_.text = std::min(markdown_.text, trackedTextSize()); }

const AskAnswerBlocks::Blocks& AskAnswerBlocks::blocks() const { return literal_ ? whole_ : blocks_; }

void AskAnswerBlocks::readCompleteLines() {
  const std::string& text = this->text();
  for (auto end = text.find('\n', searchedTo_); end != std::string::npos; end = text.find('\n', lineStart_)) {
    withdrawShownLine();
    std::string_view raw = std::string_view(text).substr(lineStart_, end - lineStart_);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const LineEffect effect = effectOf(raw, lineStart_, false);
    work_ += raw.size();
    noteLiteralRules(raw, effect);
    apply(effect);
    commit(effect);
    lineStart_ = end + 1;
    scan_ = {.scanned = lineStart_, .imageScanned = lineStart_};
  }
  searchedTo_ = text.size();
}

// Images, HTML-looking lines and tables outside code, as the whole reader finds them.
void AskAnswerBlocks::noteLiteralRules(std::string_view raw, const LineEffect& effect) {
  if (std::exchange(previousLineHasBar_, false) && Block::isTableSeparator(raw))
    completeLinesAreLiteral_ = true;
  if (open_ == Open::code || effect.fence) return;
  const std::string_view line = Block::trimmedLine(raw);
  if (line.empty()) return;
  if (Block::isLiteralLine(line)) completeLinesAreLiteral_ = true;
  previousLineHasBar_ = line.find('|') != std::string_view::npos;
}

AskAnswerBlocks::LineEffect AskAnswerBlocks::effectOf(std::string_view raw, std::size_t at, bool last) const {
  using Kind = LineEffect::Kind;
  LineEffect effect;
  const std::string_view line = Block::trimmedLine(raw);
  const std::size_t lineEnd = at + static_cast<std::size_t>(line.data() - raw.data()) + line.size();
  // The text of the line as written, or the last `length` bytes of its trimmed line.
  const auto asWritten = [&] {
    effect.hasText = true;
    effect.textStart = at;
    effect.textEnd = at + raw.size();
  };
  const auto trimmedTail = [&](std::size_t length) {
    effect.hasText = true;
    effect.textStart = lineEnd - length;
    effect.textEnd = lineEnd;
    effect.trimmed = true;
  };
  if (open_ == Open::code) {
    if (Block::isClosingFence(line, *fence_)) {
      effect.closesCode = true;
    } else if (!(last && raw.empty())) {  // an unclosed block ends before an empty last line
      effect.kind = Kind::extend;
      effect.joint = codeLines_ > 0 ? "\n" : "";
      asWritten();
    }
    return effect;
  }
  if (open_ == Open::paragraph && !beginsBlock(line)) {
    effect.kind = Kind::extend;
    effect.joint = "\n";
    asWritten();
    return effect;
  }
  if (open_ == Open::bullets) {
    if (const auto item = Block::bulletItem(line)) {
      effect.kind = Kind::item;
      trimmedTail(item->size());
      return effect;
    }
  } else if (open_ == Open::numbers) {
    if (const auto item = Block::orderedItem(line)) {
      effect.kind = Kind::item;
      trimmedTail(item->second.size());
      return effect;
    }
  } else if (open_ == Open::quote) {
    if (const auto quoted = Block::quoteLine(line)) {
      effect.kind = Kind::extend;
      effect.joint = "\n";
      trimmedTail(quoted->size());
      return effect;
    }
  }
  effect.endsOpen = open_ != Open::none;
  if (line.empty()) return effect;
  effect.kind = Kind::block;
  if ((effect.fence = Block::fenceOpening(line))) {
    const auto& language = effect.fence->language;
    effect.block = {Block::Code{language ? std::optional(std::string()) : std::nullopt, {}}};
    effect.opens = Open::code;
    if (language) trimmedTail(language->size());
  } else if (const auto heading = Block::headingLine(line)) {
    effect.block = {Block::Heading{heading->first, {}}};
    trimmedTail(heading->second.size());
  } else if (Block::isThematicBreakLine(line)) {
    effect.block = {Block::ThematicBreak{}};
  } else if (const auto item = Block::bulletItem(line)) {
    effect.block = {Block::UnorderedList{{std::string()}}};
    effect.opens = Open::bullets;
    trimmedTail(item->size());
  } else if (const auto numbered = Block::orderedItem(line)) {
    effect.block = {Block::OrderedList{numbered->first, {std::string()}}};
    effect.opens = Open::numbers;
    trimmedTail(numbered->second.size());
  } else if (const auto quoted = Block::quoteLine(line)) {
    effect.block = {Block::BlockQuote{}};
    effect.opens = Open::quote;
    trimmedTail(quoted->size());
  } else {
    effect.block = {Block::Paragraph{}};
    effect.opens = Open::paragraph;
    asWritten();
  }
  return effect;
}

std::string* AskAnswerBlocks::apply(const LineEffect& effect) {
  using Kind = LineEffect::Kind;
  std::string* receiver = nullptr;
  if (effect.kind == Kind::extend) {
    receiver = &growingText(blocks_.back());
    *receiver += effect.joint;
  } else if (effect.kind == Kind::item) {
    receiver = &itemsOf(blocks_.back()).emplace_back();
  } else if (effect.kind == Kind::block) {
    blocks_.push_back(effect.block);
    receiver = firstTextOf(blocks_.back());
  }
  if (receiver && effect.hasText) {
    receiver->append(std::string_view(text()).substr(effect.textStart, effect.textEnd - effect.textStart));
    work_ += effect.textEnd - effect.textStart;
  }
  return receiver;
}

// A complete line's effect on what stays open.
void AskAnswerBlocks::commit(const LineEffect& effect) {
  if (effect.endsOpen || effect.closesCode) {
    open_ = Open::none;
    fence_.reset();
  }
  if (effect.kind == LineEffect::Kind::block) {
    open_ = effect.opens;
    fence_ = effect.fence;
    codeLines_ = 0;
  } else if (effect.kind == LineEffect::Kind::extend && open_ == Open::code) {
    ++codeLines_;
  }
  settled_ = blocks_.size() - (open_ == Open::none ? 0 : 1);
}

void AskAnswerBlocks::showOpenLine() {
  scanOpenLine();
  if (shown_ && shown_->decided) {
    growShownLine();
    return;
  }
  withdrawShownLine();
  const std::string_view raw = std::string_view(text()).substr(lineStart_);
  const LineEffect effect = effectOf(raw, lineStart_, true);
  work_ += raw.size();
  ShownLine shown{.blockCount = blocks_.size(), .item = effect.kind == LineEffect::Kind::item};
  if (effect.kind == LineEffect::Kind::extend) shown.extendedFrom = growingText(blocks_.back()).size();
  shown.receiver = apply(effect);
  shown.textStart = effect.textStart;
  shown.textEnd = effect.textEnd;
  shown.trimmed = effect.trimmed;
  shown.fenceOpening = effect.fence.has_value();
  const std::string_view line = Block::trimmedLine(raw);
  shown.decided = shown.receiver && effect.hasText && isDecided(line);
  shown_ = shown;
  openLineLiteral_ = open_ != Open::code && !effect.fence &&
                     (Block::isLiteralLine(line) || (previousLineHasBar_ && Block::isTableSeparator(raw)));
}

// The unfinished line's kind is known for good: only its text moves on.
void AskAnswerBlocks::growShownLine() {
  ShownLine& shown = *shown_;
  const std::string_view rest = std::string_view(text()).substr(*scan_.trimStart);
  const std::string_view line = Block::trimmedLine(rest);
  work_ += rest.size() - line.size();
  const std::size_t end = shown.trimmed ? *scan_.trimStart + line.size() : text().size();
  if (end >= shown.textEnd) {
    shown.receiver->append(std::string_view(text()).substr(shown.textEnd, end - shown.textEnd));
    work_ += end - shown.textEnd;
  } else {
    // A character that had not fully arrived turned out to be a space at the line's end.
    shown.receiver->resize(shown.receiver->size() - (shown.textEnd - end));
    noteCutBack();
  }
  shown.textEnd = end;
  openLineLiteral_ = open_ != Open::code && !shown.fenceOpening &&
                     (scan_.image || (line.front() == '<' && line.back() == '>'));
}

void AskAnswerBlocks::withdrawShownLine() {
  if (!shown_) return;
  blocks_.resize(shown_->blockCount);
  if (shown_->item)
    itemsOf(blocks_.back()).pop_back();
  else if (shown_->extendedFrom)
    growingText(blocks_.back()).resize(*shown_->extendedFrom);
  shown_.reset();
  openLineLiteral_ = false;
  noteCutBack();
}

// Looks at the unfinished line's new characters once. A character is taken only when a later
// one has begun: until then it may still grow into another.
void AskAnswerBlocks::scanOpenLine() {
  const std::string& text = this->text();
  for (std::size_t i = std::max(scan_.imageScanned, lineStart_ + 1); i < text.size(); ++i)
    if (text[i] == '[' && text[i - 1] == '!') scan_.image = true;
  work_ += text.size() - std::min(scan_.imageScanned, text.size());
  scan_.imageScanned = text.size();
  while (scan_.scanned < text.size()) {
    std::size_t next = scan_.scanned + 1;
    while (next < text.size() && isContinuationByte(text[next])) ++next;
    if (next == text.size()) break;
    const char32_t c = foundation::codePointAt(text, scan_.scanned).value_or(U'\uFFFD');
    const bool space = Block::isLineSpace(c);
    if (!space && !scan_.trimStart) scan_.trimStart = scan_.scanned;
    if (!space &&
        (c >= 0x80 || kWholeLineRuleCharacters.find(static_cast<char>(c)) == std::string_view::npos)) {
      scan_.ordinary = true;
    } else if (!space) {
      const char rule = static_cast<char>(c);
      if (!scan_.firstRuleCharacter) scan_.firstRuleCharacter = rule;
      scan_.mixedRuleCharacters = scan_.mixedRuleCharacters || rule != scan_.firstRuleCharacter;
      scan_.notTableSeparator =
          scan_.notTableSeparator || std::string_view("|-:").find(rule) == std::string_view::npos;
    }
    work_ += next - scan_.scanned;
    scan_.scanned = next;
  }
}

// Whether no text added to the unfinished line (`line`, trimmed) can change its kind.
bool AskAnswerBlocks::isDecided(std::string_view line) const {
  if (wholeLineRuleMayHold() || !scan_.trimStart || line.size() <= kDecidingLength) return false;
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // Digits whose number no list item can have go on as text.
  return digits == 0 || digits + 2 <= line.size() ||
         !Block::orderedItem(std::string(line.substr(0, digits)) + ". ");
}

// Whether the unfinished line, made of the characters looked at so far, may still grow into a
// line that a rule on whole lines reads: a thematic break (one of "-*_" repeated), a table's
// separator ("|-:", under a line with a bar), or a fence (its first character "`" or "~").
bool AskAnswerBlocks::wholeLineRuleMayHold() const {
  if (scan_.ordinary) return false;
  const char first = scan_.firstRuleCharacter;
  const bool thematicBreak =
      !first || (!scan_.mixedRuleCharacters && std::string_view("-*_").find(first) != std::string_view::npos);
  const bool tableSeparator = previousLineHasBar_ && !scan_.notTableSeparator;
  return thematicBreak || tableSeparator || first == '`' || first == '~';
}

}  // namespace tavrin::ask
