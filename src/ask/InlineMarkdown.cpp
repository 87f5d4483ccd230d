#include "ask/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <map>

#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"

namespace tavrin::ask {
namespace {

using foundation::codePointAt;
using foundation::codePointBefore;

bool isSpaceOrEdge(std::optional<char32_t> c) { return !c || foundation::isWhitespace(*c); }
bool isPunct(std::optional<char32_t> c) { return c && foundation::isPunctuation(*c); }
bool isAsciiPunctuation(char c) {
  return c > 0 && c < 0x7f && foundation::isPunctuation(static_cast<char32_t>(c));
}

// One piece of the text between markup: literal characters, a code span, or a run of
// emphasis delimiters that may still become styles.
struct Token {
  enum class Kind { text, code, delimiter, bracket } kind = Kind::text;
  std::string text;
  // Delimiters: the character, how many are left, and what the run may do.
  char marker = 0;
  std::size_t count = 0;
  std::size_t originalCount = 0;
  bool canOpen = false;
  bool canClose = false;
  // Styles that begin after this token (outermost first) and end before it (innermost first).
  std::vector<bool> opensStrong{};
  std::vector<bool> closesStrong{};
  // Set on every token inside a link's text.
  std::optional<std::string> link{};
  // Delimiters and brackets: where they stand in the source.
  std::size_t source = 0;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) { indexBacktickRuns(); }

  InlineText run() {
    while (position_ < text_.size()) step();
    const std::vector<std::size_t> stack = delimiters_;
    processEmphasis(0);
    // What is still open could pair with text that follows.
    for (const std::size_t token : stack)
      if (tokens_[token].canOpen && tokens_[token].count > 0)
        firstOpen_ = std::min(firstOpen_, tokens_[token].source);
    for (const Bracket& bracket : brackets_)
      if (bracket.active) firstOpen_ = std::min(firstOpen_, tokens_[bracket.token].source);
    return render();
  }

  // The last place after a space outside every code span, link and emphasis, before anything
  // left open: the text before it reads the same whatever follows.
  std::size_t settled() const {
    std::vector<std::pair<std::size_t, std::size_t>> spans = spans_;
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& span : spans) {
      if (!merged.empty() && span.first < merged.back().second)
        merged.back().second = std::max(merged.back().second, span.second);
      else
        merged.push_back(span);
    }
    std::size_t at = std::min(firstOpen_, text_.size());
    auto covering = merged.end();
    while (at > 0) {
      while (covering != merged.begin() && std::prev(covering)->first >= at) --covering;
      if (covering != merged.begin() && std::prev(covering)->second > at) {
        at = std::prev(covering)->first;
        continue;
      }
      const char before = text_[at - 1];
      if (before == ' ' || before == '\t' || before == '\n') return at;
      --at;
    }
    return 0;
  }

 private:
  void step() {
    const char c = text_[position_];
    if (c == '\\' && position_ + 1 < text_.size() &&
        (isAsciiPunctuation(text_[position_ + 1]) || text_[position_ + 1] == '\n')) {
      // An escaped line break is a break: the backslash goes, the line break stays.
      appendText(text_.substr(position_ + 1, 1));
      position_ += 2;
    } else if (c == '`') {
      codeSpan();
    } else if (c == '*' || c == '_') {
      delimiterRun(c);
    } else if (c == '[') {
      tokens_.push_back({.kind = Token::Kind::bracket, .text = "[", .source = position_});
      brackets_.push_back({tokens_.size() - 1, delimiters_.size(), true});
      ++position_;
    } else if (c == ']') {
      closeBracket();
    } else {
      const std::size_t end = text_.find_first_of("\\`*_[]", position_ + 1);
      appendText(
          text_.substr(position_, end == std::string_view::npos ? std::string_view::npos : end - position_));
      position_ = end == std::string_view::npos ? text_.size() : end;
    }
  }

  void appendText(std::string_view piece) {
    if (!tokens_.empty() && tokens_.back().kind == Token::Kind::text)
      tokens_.back().text += piece;
    else
      tokens_.push_back({.text = std::string(piece)});
  }

  std::size_t runLength(std::size_t at, char marker) const {
    std::size_t end = at;
    while (end < text_.size() && text_[end] == marker) ++end;
    return end - at;
  }

  void indexBacktickRuns() {
    for (std::size_t i = 0; i < text_.size();) {
      if (text_[i] != '`' || (i > 0 && text_[i - 1] == '`')) {
        ++i;
        continue;
      }
      const std::size_t length = runLength(i, '`');
      backtickRuns_[length].push_back(i);
      i += length;
    }
  }

  void codeSpan() {
    const std::size_t length = runLength(position_, '`');
    const auto& runs = backtickRuns_[length];
    const auto closer = std::upper_bound(runs.begin(), runs.end(), position_);
    if (closer == runs.end()) {
      firstOpen_ = std::min(firstOpen_, position_);
      appendText(text_.substr(position_, length));
      position_ += length;
      return;
    }
    std::string content(text_.substr(position_ + length, *closer - position_ - length));
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
        content.find_first_not_of(' ') != std::string::npos)
      content = content.substr(1, content.size() - 2);
    tokens_.push_back({.kind = Token::Kind::code, .text = std::move(content)});
    spans_.emplace_back(position_, *closer + length);
    position_ = *closer + length;
  }

  void delimiterRun(char marker) {
    const std::size_t length = runLength(position_, marker);
    const auto before = codePointBefore(text_, position_);
    const auto after = codePointAt(text_, position_ + length);
    const bool leftFlanking =
        !isSpaceOrEdge(after) && (!isPunct(after) || isSpaceOrEdge(before) || isPunct(before));
    const bool rightFlanking =
        !isSpaceOrEdge(before) && (!isPunct(before) || isSpaceOrEdge(after) || isPunct(after));
    Token token{.kind = Token::Kind::delimiter,
                .text = std::string(length, marker),
                .marker = marker,
                .count = length,
                .originalCount = length,
                .source = position_};
    if (marker == '*') {
      token.canOpen = leftFlanking;
      token.canClose = rightFlanking;
    } else {
      token.canOpen = leftFlanking && (!rightFlanking || isPunct(before));
      token.canClose = rightFlanking && (!leftFlanking || isPunct(after));
    }
    tokens_.push_back(std::move(token));
    delimiters_.push_back(tokens_.size() - 1);
    position_ += length;
  }

  struct Bracket {
    std::size_t token;
    std::size_t delimiterBottom;
    bool active;
  };

  void closeBracket() {
    ++position_;
    if (brackets_.empty()) {
      appendText("]");
      return;
    }
    const Bracket opener = brackets_.back();
    brackets_.pop_back();
    std::optional<std::string> destination;
    std::size_t after = position_;
    if (opener.active) destination = linkTail(after);
    if (!destination) {
      // Followed by nothing yet, or by a tail that more text may still complete: not settled.
      if (opener.active && (position_ >= text_.size() || text_[position_] == '('))
        firstOpen_ = std::min(firstOpen_, tokens_[opener.token].source);
      appendText("]");
      return;
    }
    processEmphasis(opener.delimiterBottom);
    tokens_[opener.token].kind = Token::Kind::text;
    tokens_[opener.token].text.clear();
    for (std::size_t i = opener.token + 1; i < tokens_.size(); ++i)
      if (!tokens_[i].link) tokens_[i].link = destination;
    // No links inside links: earlier openers can no longer make one.
    for (auto& earlier : brackets_) earlier.active = false;
    spans_.emplace_back(tokens_[opener.token].source, after);
    position_ = after;
    tokens_.push_back({});
  }

  // "(destination "title")" right at `at`; moves `at` past it.
  std::optional<std::string> linkTail(std::size_t& at) const {
    std::size_t i = at;
    if (i >= text_.size() || text_[i] != '(') return std::nullopt;
    ++i;
    skipSpace(i);
    std::string destination;
    if (i < text_.size() && text_[i] == '<') {
      ++i;
      while (i < text_.size() && text_[i] != '>') {
        if (text_[i] == '\n' || text_[i] == '<') return std::nullopt;
        if (text_[i] == '\\' && i + 1 < text_.size() && isAsciiPunctuation(text_[i + 1])) ++i;
        destination += text_[i++];
      }
      if (i >= text_.size()) return std::nullopt;
      ++i;
    } else {
      int depth = 0;
      while (i < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[i]);
        if (c <= 0x20 || c == 0x7f) break;
        if (c == '(') {
          if (++depth > 32) return std::nullopt;
        } else if (c == ')') {
          if (depth == 0) break;
          --depth;
        } else if (c == '\\' && i + 1 < text_.size() && isAsciiPunctuation(text_[i + 1])) {
          ++i;
        }
        destination += text_[i++];
      }
      if (depth != 0) return std::nullopt;
    }
    const std::size_t beforeTitle = i;
    skipSpace(i);
    if (i < text_.size() && i > beforeTitle && (text_[i] == '"' || text_[i] == '\'' || text_[i] == '(')) {
      const char close = text_[i] == '(' ? ')' : text_[i];
      ++i;
      while (i < text_.size() && text_[i] != close) {
        if (text_[i] == '\\' && i + 1 < text_.size()) ++i;
        ++i;
      }
      if (i >= text_.size()) return std::nullopt;
      ++i;
      skipSpace(i);
    }
    if (i >= text_.size() || text_[i] != ')') return std::nullopt;
    at = i + 1;
    return destination;
  }

  void skipSpace(std::size_t& i) const {
    bool lineBreak = false;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || (text_[i] == '\n' && !lineBreak))) {
      lineBreak = lineBreak || text_[i] == '\n';
      ++i;
    }
  }

  // Matches closers with openers among delimiters_[bottom...], innermost first, then drops
  // those delimiters from the list (what is left of them stays as literal characters).
  void processEmphasis(std::size_t bottom) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t n = delimiters_.size();
    std::vector<std::size_t> prev(n, kNone);
    std::vector<std::size_t> next(n, n);
    for (std::size_t i = bottom; i < n; ++i) {
      prev[i] = i == bottom ? kNone : i - 1;
      next[i] = i + 1;
    }
    const auto unlink = [&](std::size_t i) {
      if (prev[i] != kNone) next[prev[i]] = next[i];
      if (next[i] < n) prev[next[i]] = prev[i];
    };
    // Per marker, closer length modulo 3 and whether the closer can open: openers at or
    // below this position were searched in vain already (so the pass stays linear).
    std::array<long long, 12> openersFloor;
    openersFloor.fill(static_cast<long long>(bottom) - 1);
    std::size_t closer = bottom;
    while (closer < n) {
      Token& close = tokens_[delimiters_[closer]];
      if (!close.canClose) {
        closer = next[closer];
        continue;
      }
      const std::size_t slot =
          (close.marker == '*' ? 0 : 6) + (close.canOpen ? 3 : 0) + close.originalCount % 3;
      std::size_t opener = prev[closer];
      while (opener != kNone && static_cast<long long>(opener) > openersFloor[slot]) {
        const Token& open = tokens_[delimiters_[opener]];
        const bool ruleOfThree = (open.canClose || close.canOpen) &&
                                 (open.originalCount + close.originalCount) % 3 == 0 &&
                                 !(open.originalCount % 3 == 0 && close.originalCount % 3 == 0);
        if (open.marker == close.marker && open.canOpen && !ruleOfThree) break;
        opener = prev[opener];
      }
      if (opener == kNone || static_cast<long long>(opener) <= openersFloor[slot]) {
        openersFloor[slot] =
            prev[closer] == kNone ? static_cast<long long>(bottom) - 1 : static_cast<long long>(prev[closer]);
        const std::size_t seen = closer;
        closer = next[closer];
        if (!close.canOpen) unlink(seen);
        continue;
      }
      Token& open = tokens_[delimiters_[opener]];
      const bool strong = open.count >= 2 && close.count >= 2;
      const std::size_t used = strong ? 2 : 1;
      open.count -= used;
      close.count -= used;
      open.opensStrong.insert(open.opensStrong.begin(), strong);
      close.closesStrong.push_back(strong);
      spans_.emplace_back(open.source, close.source + close.originalCount);
      // Delimiters between the pair can no longer match anything.
      next[opener] = closer;
      prev[closer] = opener;
      if (open.count == 0) unlink(opener);
      if (close.count == 0) {
        const std::size_t following = next[closer];
        unlink(closer);
        closer = following;
      }
    }
    delimiters_.resize(bottom);
  }

  InlineText render() const {
    InlineText out;
    int emphasis = 0;
    int strong = 0;
    const auto emit = [&](std::string_view piece, bool code, const std::optional<std::string>& link) {
      if (piece.empty()) return;
      const InlineRun style{out.text.size(), piece.size(), emphasis > 0, strong > 0, code, link};
      out.text += piece;
      if (!out.runs.empty()) {
        InlineRun& last = out.runs.back();
        if (last.emphasis == style.emphasis && last.strong == style.strong && last.code == style.code &&
            last.link == style.link) {
          last.length += piece.size();
          return;
        }
      }
      out.runs.push_back(style);
    };
    for (const Token& token : tokens_) {
      switch (token.kind) {
        case Token::Kind::text:
        case Token::Kind::bracket:
          emit(token.text, false, token.link);
          break;
        case Token::Kind::code:
          emit(token.text, true, token.link);
          break;
        case Token::Kind::delimiter:
          for (const bool isStrong : token.closesStrong) (isStrong ? strong : emphasis) -= 1;
          emit(std::string(token.count, token.marker), false, token.link);
          for (const bool isStrong : token.opensStrong) (isStrong ? strong : emphasis) += 1;
          break;
      }
    }
    return out;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::vector<Token> tokens_;
  std::vector<std::size_t> delimiters_;
  std::vector<Bracket> brackets_;
  std::map<std::size_t, std::vector<std::size_t>> backtickRuns_;
  // The source ranges of code spans, links and emphasis, and where the first thing left open is.
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::size_t firstOpen_ = static_cast<std::size_t>(-1);
};

}  // namespace

std::optional<InlineText> parseInlineMarkdown(std::string_view text) {
  if (!foundation::isValidUtf8(text)) return std::nullopt;
  return Parser(text).run();
}

std::optional<GrowingInlineText> parseGrowingInlineMarkdown(std::string_view text) {
  if (!foundation::isValidUtf8(text)) return std::nullopt;
  Parser parser(text);
  GrowingInlineText result{parser.run(), 0};
  result.settled = parser.settled();
  return result;
}

void appendInlineText(InlineText& text, const InlineText& more) {
  const std::size_t offset = text.text.size();
  text.text += more.text;
  for (InlineRun run : more.runs) {
    run.start += offset;
    if (!text.runs.empty()) {
      InlineRun& last = text.runs.back();
      if (last.emphasis == run.emphasis && last.strong == run.strong && last.code == run.code &&
          last.link == run.link) {
        last.length += run.length;
        continue;
      }
    }
    text.runs.push_back(std::move(run));
  }
}

}  // namespace tavrin::ask
