// The HTML and RTF renderings of a paste payload.

#include "foundation/Utf16Text.h"
#include "insertion/ClipboardManager.h"

namespace tavrin::insertion {

namespace {

constexpr std::string_view kHtmlHead =
    "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";
constexpr std::string_view kHtmlTail = "\n</body>\n</html>";
constexpr std::string_view kRtfHead =
    "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Sans;}}\\f0\\fs24 ";

// Which UTF-16 units of the text lie inside a valid italic span.
std::vector<bool> italicMask(const cleanup::StyledText& styled, const foundation::Utf16Text& units) {
  std::vector<bool> mask(units.units().size(), false);
  auto size = static_cast<int64_t>(mask.size());
  for (const auto& span : styled.italicSpans) {
    if (span.utf16Location < 0 || span.utf16Length < 0 || span.utf16Location + span.utf16Length > size)
      continue;
    for (int64_t i = span.utf16Location; i < span.utf16Location + span.utf16Length; ++i) mask[i] = true;
  }
  return mask;
}

// A paragraph as byte range of the text.
struct Piece {
  size_t begin = 0;
  size_t end = 0;
};

std::vector<Piece> paragraphPieces(std::string_view text) {
  std::vector<Piece> pieces;
  size_t start = 0;
  size_t at = 0;
  while ((at = text.find("\n\n", at)) != std::string_view::npos) {
    size_t runEnd = text.find_first_not_of('\n', at);
    if (runEnd == std::string_view::npos) runEnd = text.size();
    pieces.push_back({start, at});
    start = at = runEnd;
  }
  pieces.push_back({start, text.size()});
  return pieces;
}

// Walks a piece of the text character by character, with each character's italic flag.
template <typename Visit>
void forEachCharacter(std::string_view text, const foundation::Utf16Text& units,
                      const std::vector<bool>& mask, Piece piece, Visit&& visit) {
  size_t at = piece.begin;
  while (at < piece.end) {
    size_t next = at + 1;
    while (next < piece.end && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    auto unit = units.utf16Offset(at);
    bool italic = unit && *unit < mask.size() && mask[*unit];
    visit(text.substr(at, next - at), italic);
    at = next;
  }
}

std::string escapedHtmlCharacter(std::string_view character) {
  if (character == "&") return "&amp;";
  if (character == "<") return "&lt;";
  if (character == ">") return "&gt;";
  if (character == "\"") return "&quot;";
  if (character == "'") return "&#39;";
  if (character == "\n") return "<br>\n";
  return std::string(character);
}

std::string rtfCharacter(std::string_view character) {
  if (character == "\\" || character == "{" || character == "}") return "\\" + std::string(character);
  if (character == "\n") return "\\line ";
  auto byte = static_cast<unsigned char>(character[0]);
  if (byte >= 0x20 && byte < 0x80) return std::string(character);
  if (byte < 0x20) return "";
  std::string escaped;
  for (char16_t unit : foundation::toUtf16(character)) {
    escaped += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
  }
  return escaped;
}

}  // namespace

std::vector<std::string_view> ClipboardManager::paragraphs(std::string_view text) {
  std::vector<std::string_view> result;
  for (Piece piece : paragraphPieces(text))
    result.push_back(text.substr(piece.begin, piece.end - piece.begin));
  return result;
}

std::string ClipboardManager::htmlParagraph(std::string_view paragraph) {
  std::string body;
  for (char c : paragraph) body += escapedHtmlCharacter(std::string_view(&c, 1));
  if (body.empty()) body = "<br>";
  return "<p>" + body + "</p>";
}

std::optional<std::string> ClipboardManager::htmlData(const cleanup::StyledText& styled) {
  const std::string& text = styled.text;
  foundation::Utf16Text units(text);
  std::vector<bool> mask = italicMask(styled, units);
  std::string html(kHtmlHead);
  bool first = true;
  for (Piece piece : paragraphPieces(text)) {
    if (!first) html += '\n';
    first = false;
    std::string body;
    bool open = false;
    forEachCharacter(text, units, mask, piece, [&](std::string_view character, bool italic) {
      if (italic != open) body += italic ? "<i>" : "</i>";
      open = italic;
      body += escapedHtmlCharacter(character);
    });
    if (open) body += "</i>";
    html += "<p>" + (body.empty() ? std::string("<br>") : body) + "</p>";
  }
  html += kHtmlTail;
  return html;
}

std::optional<std::string> ClipboardManager::rtfData(const cleanup::StyledText& styled) {
  const std::string& text = styled.text;
  foundation::Utf16Text units(text);
  std::vector<bool> mask = italicMask(styled, units);
  std::string rtf(kRtfHead);
  bool first = true;
  bool open = false;
  for (Piece piece : paragraphPieces(text)) {
    if (!first) rtf += "\\par ";
    first = false;
    forEachCharacter(text, units, mask, piece, [&](std::string_view character, bool italic) {
      if (italic != open) rtf += italic ? "\\i " : "\\i0 ";
      open = italic;
      rtf += rtfCharacter(character);
    });
  }
  rtf += "}";
  return rtf;
}

}  // namespace tavrin::insertion
