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
    stack_ = delimiters_;
    processEmphasis(0, true);
    // What is still open could pair with text that follows.
    for (const std::size_t token : stack_)
      if (isOpen(tokens_[token])) firstOpen_ = std::min(firstOpen_, tokens_[token].source);
    for (const Bracket& bracket : brackets_)
      if (bracket.active) firstOpen_ = std::min(firstOpen_, tokens_[bracket.token].source);
    return render();
  }

  // The last place outside every code span, link and emphasis, before anything left open,
  // where no markup reaches across: the text before it reads the same whatever follows.
  std::size_t settled() const { return lastCutBefore(std::min(firstOpen_, pendingTail_)); }

  // The last such place past what is left open, but before a link whose tail may still come.
  std::size_t held() const { return lastCutBefore(pendingTail_); }

  // What the text before `at` leaves open, after `before` (which stands before the text, the
  // text beginning at `offset` of the whole).
  InlineOpenings openingsBefore(std::size_t at, const InlineOpenings& before, std::size_t offset) const {
    InlineOpenings openings = before;
    for (const std::size_t index : stack_) {
      const Token& token = tokens_[index];
      if (token.source < at && isOpen(token))
        openings.delimiterRuns[delimiterKind(token.marker, token.canClose, token.originalCount)] =
            offset + token.source;
    }
    for (const Bracket& bracket : brackets_)
      if (tokens_[bracket.token].source < at) openings.bracket = offset + tokens_[bracket.token].source;
    for (const auto& [source, length] : openBacktickRuns_)
      if (source < at) openings.backtickRuns[length] = offset + source;
    return openings;
  }

  // The last of `before`'s openings that this text, read after them, may close.
  std::optional<std::size_t> closesBefore(const InlineOpenings& before) const {
    std::optional<std::size_t> last;
    const auto take = [&last](std::size_t source) { last = std::max(last.value_or(source), source); };
    for (std::size_t closer = 0; closer < failedClosers_.size(); ++closer) {
      if (!failedClosers_[closer]) continue;
      for (std::size_t opener = 0; opener < before.delimiterRuns.size(); ++opener)
        if (before.delimiterRuns[opener] && mayPair(opener, closer)) take(*before.delimiterRuns[opener]);
    }
    if (closesOuterBracket_ && before.bracket) take(*before.bracket);
    for (const auto& [length, source] : before.backtickRuns)
      if (backtickRuns_.contains(length)) take(source);
    return last;
  }

 private:
  // Delimiter runs of one kind: the marker, whether the run may close (an opener) or open (a
  // closer) too, and its length modulo 3, which with those decide whether two runs may pair.
  static std::size_t delimiterKind(char marker, bool both, std::size_t length) {
    return (marker == '*' ? 0 : 6) + (both ? 3 : 0) + length % 3;
  }
  static bool ruleOfThree(bool eitherBoth, std::size_t openLength, std::size_t closeLength) {
    return eitherBoth && (openLength + closeLength) % 3 == 0 &&
           !(openLength % 3 == 0 && closeLength % 3 == 0);
  }
  // Whether an opener of kind `opener` and a closer of kind `closer` may pair.
  static bool mayPair(std::size_t opener, std::size_t closer) {
    return opener / 6 == closer / 6 &&
           !ruleOfThree(opener % 6 >= 3 || closer % 6 >= 3, opener % 3, closer % 3);
  }
  static bool isOpen(const Token& token) { return token.canOpen && token.count > 0; }

  // Whether the text before `at` reads the same when the text from `at` on is read on its own:
  // after a space (which a delimiter run sees as it sees the text's edge), or between two
  // characters neither of which is markup that looks at its neighbour (an escape, a backtick
  // run, a bracket, a delimiter run).
  bool isCut(std::size_t at) const {
    if (at == 0) return true;
    const char before = text_[at - 1];
    if (before == ' ' || before == '\t' || before == '\n') return true;
    if (at >= text_.size() || std::string_view("\\`*_[]").find(before) != std::string_view::npos)
      return false;
    const char next = text_[at];
    return next != '*' && next != '_' && (static_cast<unsigned char>(next) & 0xC0) != 0x80;
  }

  // The last cut at or before `limit` outside every span.
  std::size_t lastCutBefore(std::size_t limit) const {
    std::vector<std::pair<std::size_t, std::size_t>> spans = spans_;
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& span : spans) {
      if (!merged.empty() && span.first < merged.back().second)
        merged.back().second = std::max(merged.back().second, span.second);
      else
        merged.push_back(span);
    }
    std::size_t at = std::min(limit, text_.size());
    auto covering = merged.end();
    while (at > 0) {
      while (covering != merged.begin() && std::prev(covering)->first >= at) --covering;
      if (covering != merged.begin() && std::prev(covering)->second > at) {
        at = std::prev(covering)->first;
        continue;
      }
      if (isCut(at)) return at;
      --at;
    }
    return 0;
  }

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
      openBacktickRuns_.emplace_back(position_, length);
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
      // Read after a bracket left open, it would close that one.
      closesOuterBracket_ = true;
      appendText("]");
      return;
    }
    const Bracket opener = brackets_.back();
    brackets_.pop_back();
    std::optional<std::string> destination;
    std::size_t after = position_;
    bool cutShort = position_ >= text_.size();
    if (opener.active) destination = linkTail(after, cutShort);
    if (!destination) {
      // Followed by nothing yet, or by a tail that more text may still complete: not settled.
      if (opener.active && cutShort) pendingTail_ = std::min(pendingTail_, tokens_[opener.token].source);
      spans_.emplace_back(tokens_[opener.token].source, position_);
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

  // "(destination "title")" right at `at`; moves `at` past it. None, with `cutShort` set, when
  // the text ends before the tail could end.
  std::optional<std::string> linkTail(std::size_t& at, bool& cutShort) const {
    std::size_t i = at;
    const auto endsTooSoon = [&] {
      cutShort = i >= text_.size();
      return std::nullopt;
    };
    if (i >= text_.size() || text_[i] != '(') return endsTooSoon();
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
      if (i >= text_.size()) return endsTooSoon();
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
      if (depth != 0) return endsTooSoon();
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
      if (i >= text_.size()) return endsTooSoon();
      ++i;
      skipSpace(i);
    }
    if (i >= text_.size() || text_[i] != ')') return endsTooSoon();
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
  // those delimiters from the list (what is left of them stays as literal characters). The
  // `last` pass notes the kinds of closers that found no opener: read after a text that leaves
  // one open, they could close it.
  void processEmphasis(std::size_t bottom, bool last = false) {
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
        if (last) failedClosers_[slot] = true;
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
  // The source ranges of code spans, links, closed brackets and emphasis, and where the first
  // thing left open is.
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::size_t firstOpen_ = static_cast<std::size_t>(-1);
  // Where the first bracket whose link tail may still come stands.
  std::size_t pendingTail_ = static_cast<std::size_t>(-1);
  // The delimiters before the last pass, the backtick runs without a closer (where, how long),
  // the kinds of closers that found no opener, and whether a bracket closed none of the text's.
  std::vector<std::size_t> stack_;
  std::vector<std::pair<std::size_t, std::size_t>> openBacktickRuns_;
  std::array<bool, 12> failedClosers_{};
  bool closesOuterBracket_ = false;
};

}  // namespace

std::optional<InlineText> parseInlineMarkdown(std::string_view text) {
  if (!foundation::isValidUtf8(text)) return std::nullopt;
  return Parser(text).run();
}

std::optional<GrowingInlineText> parseGrowingInlineMarkdown(std::string_view text,
                                                            const InlineOpenings& before,
                                                            std::size_t offset) {
  const std::string_view complete = text.substr(0, text.size() - foundation::unfinishedUtf8Tail(text));
  if (!foundation::isValidUtf8(complete)) return std::nullopt;
  Parser parser(complete);
  GrowingInlineText result{parser.run()};
  result.settled = parser.settled();
  result.held = parser.held();
  result.openings = parser.openingsBefore(result.held, before, offset);
  result.closesBefore = parser.closesBefore(before);
  const std::string_view unfinished = text.substr(complete.size());
  if (!unfinished.empty())
    appendInlineText(result.inlineText, {std::string(unfinished), {{0, unfinished.size()}}});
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
