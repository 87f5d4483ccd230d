#include "foundation/EscapedOccurrences.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"

namespace tavrin::foundation {
namespace {

// One byte as a reader sees it once escapes are undone, with the bytes of the text it came
// from: a byte that stands as itself spans one byte; each byte of what "\/" or "\u00e9"
// stands for spans the whole escape.
struct Unit {
  unsigned char byte;
  ByteSpan span;
};

class UnitSource {
 public:
  virtual ~UnitSource() = default;
  virtual std::optional<Unit> next() = 0;
};

// The bytes of the text as they are.
class RawUnits final : public UnitSource {
 public:
  explicit RawUnits(std::string_view text) : text_(text) {}
  std::optional<Unit> next() override {
    if (at_ == text_.size()) return std::nullopt;
    const std::size_t at = at_++;
    return Unit{static_cast<unsigned char>(text_[at]), {at, at + 1}};
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<unsigned char> simpleEscape(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

std::optional<unsigned> hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The units of another source with one level of JSON string escapes and of percent-encoding
// ("%2F") undone. A backslash or percent sign that starts no escape stands as itself, and
// what follows it is read again.
class UnescapedUnits final : public UnitSource {
 public:
  explicit UnescapedUnits(UnitSource& source) : source_(source) {}

  std::optional<Unit> next() override {
    if (ready_.empty()) fill();
    if (ready_.empty()) return std::nullopt;
    const Unit unit = ready_.front();
    ready_.pop_front();
    return unit;
  }

  // Whether an escape was undone: only then can a deeper look find more.
  bool undidAny() const { return undidAny_; }

 private:
  std::optional<Unit> pull() {
    if (returned_.empty()) return source_.next();
    const Unit unit = returned_.front();
    returned_.pop_front();
    return unit;
  }

  // Puts back what was read after a backslash that turned out to start no escape.
  void giveBack(const std::vector<Unit>& read) {
    returned_.insert(returned_.begin(), read.begin(), read.end());
  }

  void fill() {
    const auto first = pull();
    if (!first) return;
    if (first->byte == '%') {
      undoPercent(*first);
      return;
    }
    if (first->byte != '\\') {
      ready_.push_back(*first);
      return;
    }
    std::vector<Unit> read;
    const auto escape = pull();
    if (escape) read.push_back(*escape);
    std::u16string utf16;
    if (escape && escape->byte == 'u' && readCodeUnit(read, utf16)) {
      // A leading surrogate takes the trailing one of the next escape with it.
      if (utf16.front() >= 0xD800 && utf16.front() <= 0xDBFF) readTrailingSurrogate(read, utf16);
      emit(toUtf8(utf16), {first->span.begin, read.back().span.end});
      return;
    }
    if (const auto byte = escape ? simpleEscape(escape->byte) : std::nullopt) {
      emit(std::string(1, static_cast<char>(*byte)), {first->span.begin, escape->span.end});
      return;
    }
    giveBack(read);
    ready_.push_back(*first);
  }

  // Two hex digits after "%" stand for one byte.
  void undoPercent(const Unit& percent) {
    std::vector<Unit> read;
    if (const auto value = readHex(read, 2)) {
      emit(std::string(1, static_cast<char>(*value)), {percent.span.begin, read.back().span.end});
      return;
    }
    giveBack(read);
    ready_.push_back(percent);
  }

  // Reads `count` hex digits into `read`; none (leaving them read) when they are not.
  std::optional<unsigned> readHex(std::vector<Unit>& read, int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      const auto unit = pull();
      if (!unit) return std::nullopt;
      read.push_back(*unit);
      const auto digit = hexValue(unit->byte);
      if (!digit) return std::nullopt;
      value = value * 16 + *digit;
    }
    return value;
  }

  // Reads four hex digits after "\u" into `read`; false (leaving them read) when they are not.
  bool readCodeUnit(std::vector<Unit>& read, std::u16string& utf16) {
    const auto value = readHex(read, 4);
    if (value) utf16.push_back(static_cast<char16_t>(*value));
    return value.has_value();
  }

  void readTrailingSurrogate(std::vector<Unit>& read, std::u16string& utf16) {
    std::vector<Unit> more;
    for (const unsigned char expected : {'\\', 'u'}) {
      const auto unit = pull();
      if (unit) more.push_back(*unit);
      if (!unit || unit->byte != expected) {
        giveBack(more);
        return;
      }
    }
    std::u16string trailing;
    if (readCodeUnit(more, trailing) && trailing.front() >= 0xDC00 && trailing.front() <= 0xDFFF) {
      utf16 += trailing;
      read.insert(read.end(), more.begin(), more.end());
      return;
    }
    giveBack(more);
  }

  void emit(const std::string& bytes, ByteSpan span) {
    undidAny_ = true;
    for (const char byte : bytes) ready_.push_back(Unit{static_cast<unsigned char>(byte), span});
  }

  UnitSource& source_;
  std::deque<Unit> returned_;
  std::deque<Unit> ready_;
  bool undidAny_ = false;
};

// The units of another source without the code points that a reader does not see (controls,
// zero-width and bidirectional marks): a needle with one put inside still reads as the needle.
// Bytes of no UTF-8 character pass as they are.
class VisibleUnits final : public UnitSource {
 public:
  explicit VisibleUnits(UnitSource& source) : source_(source) {}

  std::optional<Unit> next() override {
    while (ready_.empty())
      if (!fill()) return std::nullopt;
    const Unit unit = ready_.front();
    ready_.pop_front();
    return unit;
  }

 private:
  // Reads one character (or one byte of none); false at the end.
  bool fill() {
    const std::optional<Unit> lead = held_ ? std::exchange(held_, std::nullopt) : source_.next();
    if (!lead) return false;
    if (lead->byte < 0x80) {
      if (!isControlOrIgnorable(lead->byte)) ready_.push_back(*lead);
      return true;
    }
    std::array<Unit, 4> units{*lead, *lead, *lead, *lead};
    std::string bytes(1, static_cast<char>(lead->byte));
    const std::size_t length = lead->byte < 0xC0 ? 1 : lead->byte < 0xE0 ? 2 : lead->byte < 0xF0 ? 3 : 4;
    while (bytes.size() < length) {
      const auto more = source_.next();
      if (!more) break;
      if ((more->byte & 0xC0) != 0x80) {
        held_ = more;
        break;
      }
      units[bytes.size()] = *more;
      bytes.push_back(static_cast<char>(more->byte));
    }
    if (!isValidUtf8(bytes) || !isControlOrIgnorable(*codePointAt(bytes, 0)))
      ready_.insert(ready_.end(), units.begin(), units.begin() + static_cast<std::ptrdiff_t>(bytes.size()));
    return true;
  }

  UnitSource& source_;
  std::optional<Unit> held_;
  std::deque<Unit> ready_;
};

// The needle as VisibleUnits reads it.
std::string visibleOnly(std::string_view needle) {
  RawUnits raw(needle);
  VisibleUnits visible(raw);
  std::string result;
  while (const auto unit = visible.next()) result.push_back(static_cast<char>(unit->byte));
  return result;
}

// Finds one needle in a stream of units (Knuth-Morris-Pratt), remembering where the last
// needle-length units began so that a whole occurrence's span is known where it ends.
class NeedleMatcher {
 public:
  explicit NeedleMatcher(std::string_view needle)
      : needle_(needle), fallback_(needle.size(), 0), begins_(needle.size(), 0) {
    for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = fallback_[k - 1];
      if (needle_[i] == needle_[k]) ++k;
      fallback_[i] = k;
    }
  }

  std::optional<ByteSpan> feed(const Unit& unit) {
    begins_[count_++ % begins_.size()] = unit.span.begin;
    const auto byte = static_cast<char>(unit.byte);
    while (matched_ > 0 && needle_[matched_] != byte) matched_ = fallback_[matched_ - 1];
    if (needle_[matched_] == byte) ++matched_;
    if (matched_ < needle_.size()) return std::nullopt;
    matched_ = fallback_[matched_ - 1];
    return ByteSpan{begins_[count_ % begins_.size()], unit.span.end};
  }

 private:
  std::string_view needle_;
  std::vector<std::size_t> fallback_;
  std::vector<std::size_t> begins_;  // a ring of the last units' beginnings
  std::size_t count_ = 0;
  std::size_t matched_ = 0;
};

std::vector<ByteSpan> joined(std::vector<ByteSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const ByteSpan& a, const ByteSpan& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<ByteSpan> result;
  for (const auto& span : spans) {
    if (!result.empty() && span.begin < result.back().end) {
      result.back().end = std::max(result.back().end, span.end);
    } else {
      result.push_back(span);
    }
  }
  return result;
}

}  // namespace

std::vector<ByteSpan> escapedOccurrences(std::string_view text, std::span<const std::string> needles) {
  std::vector<ByteSpan> found;
  std::vector<std::string> visibleNeedles;
  for (const auto& needle : needles)
    if (auto visible = visibleOnly(needle); !visible.empty()) visibleNeedles.push_back(std::move(visible));
  // Without a backslash or a percent sign there is nothing to undo.
  const int deepest = text.find_first_of("\\%") == std::string_view::npos ? 0 : kDeepestEscaping;
  for (int depth = 0; depth <= deepest; ++depth) {
    // A fresh chain for each depth: the raw text under `depth` levels of undoing.
    RawUnits raw(text);
    std::vector<std::unique_ptr<UnescapedUnits>> levels;
    UnitSource* top = &raw;
    for (int level = 0; level < depth; ++level) {
      levels.push_back(std::make_unique<UnescapedUnits>(*top));
      top = levels.back().get();
    }
    VisibleUnits visible(*top);
    std::vector<NeedleMatcher> matchers(visibleNeedles.begin(), visibleNeedles.end());
    while (const auto unit = visible.next()) {
      for (auto& matcher : matchers)
        if (const auto span = matcher.feed(*unit)) found.push_back(*span);
    }
    // The deepest level undid nothing: looking deeper would see the same bytes again.
    if (!levels.empty() && !levels.back()->undidAny()) break;
  }
  return joined(std::move(found));
}

}  // namespace tavrin::foundation
