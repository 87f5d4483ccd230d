#include "foundation/UnicodeText.h"

#include "foundation/Sha256.h"
#include "foundation/Utf16Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <stdexcept>

namespace tavrin::foundation {
namespace {

constexpr const char* kRootLocale = "";

// ICU reports only resource failures here (missing data), which is a broken install.
void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// Case mapping and normalisation copy ill-formed input through unchanged; we want
// U+FFFD there, as everywhere else.
template <typename Transform>
std::string onValidUtf8(std::string_view text, Transform&& transform) {
  if (isValidUtf8(text)) return transform(text);
  const std::string clean = validUtf8(text);
  return transform(std::string_view(clean));
}

// Building a break iterator loads its rules (a word iterator also its dictionaries); each
// thread keeps one of each kind and reuses it.
icu::BreakIterator& threadBreakIterator(TextBreakKind kind) {
  // In the order of TextBreakKind.
  using Create = icu::BreakIterator* (*)(const icu::Locale&, UErrorCode&);
  constexpr Create kCreate[] = {
      &icu::BreakIterator::createCharacterInstance, &icu::BreakIterator::createWordInstance,
      &icu::BreakIterator::createSentenceInstance, &icu::BreakIterator::createLineInstance};
  thread_local std::array<std::unique_ptr<icu::BreakIterator>, std::size(kCreate)> iterators;
  std::unique_ptr<icu::BreakIterator>& iterator = iterators.at(static_cast<std::size_t>(kind));
  if (!iterator) {
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(kCreate[static_cast<std::size_t>(kind)](icu::Locale::getRoot(), status));
    check(status, "break iterator");
  }
  return *iterator;
}

// Walks the segments that the break iterator of the kind cuts `text` into, stopping when
// `visit(start, end, ruleStatus)` returns false; offsets in the text's own units.
template <typename Visit>
void forEachSegment(UText& text, TextBreakKind kind, Visit&& visit) {
  icu::BreakIterator& iterator = threadBreakIterator(kind);
  UErrorCode status = U_ZERO_ERROR;
  iterator.setText(&text, status);
  check(status, "break text");
  std::int32_t start = iterator.first();
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
    if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end), iterator.getRuleStatus()))
      break;
    start = end;
  }
}

// Walks the grapheme cluster boundaries of `text` (byte offsets), stopping when
// `visit(start, end)` returns false.
template <typename Visit>
void forEachGrapheme(std::string_view text, Visit&& visit) {
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  check(status, "grapheme text");
  forEachSegment(utext, TextBreakKind::grapheme,
                 [&](std::size_t start, std::size_t end, std::int32_t) { return visit(start, end); });
  utext_close(&utext);
}

using CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                             UErrorCode&);

std::string mapCase(std::string_view text, CaseMapping mapping) {
  return onValidUtf8(text, [&](std::string_view valid) {
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    mapping(kRootLocale, 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr,
            status);
    check(status, "case mapping");
    return out;
  });
}

void foldCase(const char*, uint32_t options, icu::StringPiece src, icu::ByteSink& sink, icu::Edits* edits,
              UErrorCode& status) {
  icu::CaseMap::utf8Fold(options, src, sink, edits, status);
}

std::string normalize(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  return onValidUtf8(text, [&](std::string_view valid) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    check(status, "normalizer");
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                              nullptr, status);
    check(status, "normalization");
    return out;
  });
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes the code point at byte `i`, advancing `i`; ill-formed bytes read as U+FFFD.
// The code point that starts at byte `i`; nothing for the bytes of an ill-formed sequence (its
// longest start that some character has, at least a byte). `i` moves past what was read.
std::optional<char32_t> nextWellFormedCodePoint(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  auto position = static_cast<std::int64_t>(i);
  UChar32 c = 0;
  U8_NEXT(bytes, position, length, c);
  i = static_cast<std::size_t>(position);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  return nextWellFormedCodePoint(text, i).value_or(0xFFFD);
}

char32_t previousCodePoint(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto position = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_PREV(bytes, 0, position, c);
  i = static_cast<std::size_t>(position);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  // In ASCII every character stands alone except CR LF, which is one character.
  if (isAscii(text)) {
    std::size_t crlf = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
      ++crlf;
    return text.size() - crlf;
  }
  std::size_t count = 0;
  forEachGrapheme(text, [&](std::size_t, std::size_t) { return ++count, true; });
  return count;
}

std::string_view graphemePrefix(std::string_view text, std::size_t maxCount) {
  std::size_t count = 0;
  std::size_t cut = 0;
  if (maxCount == 0) return text.substr(0, 0);
  forEachGrapheme(text, [&](std::size_t, std::size_t end) {
    cut = end;
    return ++count < maxCount;
  });
  return text.substr(0, cut);
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  forEachGrapheme(text, [&](std::size_t start, std::size_t end) {
    out.push_back(text.substr(start, end - start));
    return true;
  });
  return out;
}

std::string lowercased(std::string_view text) {
  // ASCII text lower-cases letter by letter under the root locale.
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return mapCase(text, &icu::CaseMap::utf8ToLower);
}

std::string uppercased(std::string_view text) { return mapCase(text, &icu::CaseMap::utf8ToUpper); }

std::string caseFolded(std::string_view text) { return mapCase(text, &foldCase); }

namespace {

std::string withoutCombiningMarks(const std::string& decomposed) {
  std::string out;
  out.reserve(decomposed.size());
  for (std::size_t i = 0; i < decomposed.size();) {
    const std::size_t start = i;
    const char32_t c = nextCodePoint(decomposed, i);
    const auto category = u_charType(static_cast<UChar32>(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) continue;
    out.append(decomposed, start, i - start);
  }
  return out;
}

}  // namespace

std::string foldingKey(std::string_view text) { return withoutCombiningMarks(nfd(caseFolded(text))); }

std::string diacriticFolded(std::string_view text) { return nfc(withoutCombiningMarks(nfd(text))); }

bool isPunctuation(char32_t c) {
  if (c < 0x80)
    return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') ||
           (c >= U'{' && c <= U'~');
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0;
}

std::optional<char32_t> codePointAt(std::string_view text, std::size_t i) {
  if (i >= text.size()) return std::nullopt;
  return nextCodePoint(text, i);
}

std::optional<char32_t> codePointBefore(std::string_view text, std::size_t i) {
  if (i == 0 || i > text.size()) return std::nullopt;
  std::size_t start = i - 1;
  // At most three continuation bytes precede a lead byte.
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t position = start;
  const char32_t c = nextCodePoint(text, position);
  return position == i ? c : U'\uFFFD';
}

bool isLetterOrNumber(std::string_view character) {
  if (character.empty()) return false;
  std::size_t position = 0;
  const char32_t first = nextCodePoint(character, position);
  return (U_GET_GC_MASK(static_cast<UChar32>(first)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isWhitespace(char32_t c) {
  // The ASCII white space is tab to carriage return, and space.
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  for (std::size_t next = 0; begin < text.size(); begin = next) {
    if (!isWhitespace(nextCodePoint(text, next))) break;
  }
  std::size_t end = text.size();
  for (std::size_t previous = end; end > begin; end = previous) {
    if (!isWhitespace(previousCodePoint(text, previous))) break;
  }
  return text.substr(begin, end - begin);
}

std::string collapsedWhitespace(std::string_view text) {
  const std::string_view inner = trimmed(text);
  std::string out;
  out.reserve(inner.size());
  bool inRun = false;
  for (std::size_t i = 0; i < inner.size();) {
    const std::size_t start = i;
    if (isWhitespace(nextCodePoint(inner, i))) {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.append(inner, start, i - start);
      inRun = false;
    }
  }
  return out;
}

namespace {

// The bidirectional embeddings, overrides and isolates: each reorders the text shown after it.
bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Bytes of a control character or of no character, as a message shows them.
void appendEscaped(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      const auto value = static_cast<std::uint8_t>(byte);
      appendHex(out, {&value, 1});
    }
  }
}

}  // namespace

std::string shownHostValue(std::string_view value) {
  constexpr std::string_view cutMark = "...";
  std::string shown;
  // Where the text is cut should it not fit: after the last piece that leaves room for the mark.
  std::size_t cut = 0;
  for (std::size_t at = 0; at < value.size() && shown.size() <= kShownHostValueBytes;) {
    const std::size_t start = at;
    const auto c = nextWellFormedCodePoint(value, at);
    // C0 controls, DEL, the C1 controls, and what reorders the text after it.
    const bool unsafe = !c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || isBidiControl(*c);
    if (unsafe)
      appendEscaped(shown, value.substr(start, at - start));
    else
      shown.append(value, start, at - start);
    if (shown.size() + cutMark.size() <= kShownHostValueBytes) cut = shown.size();
  }
  if (shown.size() <= kShownHostValueBytes) return shown;
  shown.resize(cut);
  return shown += cutMark;
}

bool isControlOrIgnorable(char32_t c) {
  // No printable ASCII character is default-ignorable.
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  if (c <= 0x9F) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::string withoutUnsafeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = nextCodePoint(text, i);
    const bool control = c < 0x20 && c != U'\t' && c != U'\n';
    if (!control && !isBidiControl(c)) out.append(text, start, i - start);
  }
  return out;
}

std::vector<TextBreak> textBreaks(std::u16string_view text, TextBreakKind kind) {
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  utext_openUChars(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  check(status, "break text");
  std::vector<TextBreak> breaks;
  forEachSegment(utext, kind, [&](std::size_t, std::size_t end, std::int32_t rule) {
    breaks.push_back({end, kind == TextBreakKind::word && rule >= UBRK_WORD_NONE_LIMIT,
                      kind == TextBreakKind::line && rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
    return true;
  });
  utext_close(&utext);
  return breaks;
}

std::string nfc(std::string_view text) { return normalize(text, &icu::Normalizer2::getNFCInstance); }

std::string nfd(std::string_view text) { return normalize(text, &icu::Normalizer2::getNFDInstance); }

}  // namespace tavrin::foundation
