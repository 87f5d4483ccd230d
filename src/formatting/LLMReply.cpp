// Reading a provider's reply: its error message, the text of a chat or messages reply, and
// the clean-up that leaves only the formatted transcript.

#include <span>
#include <string>
#include <string_view>

#include "formatting/LLMPostProcessor.h"
#include "formatting/LLMWire.h"
#include "foundation/Json.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting {
namespace {

using foundation::Json;

// Every tag here starts with "<", which never occurs inside a multi-byte character, so
// the scans below work on bytes. Each scan moves forward only: a reply costs time linear
// in its length however its tags are arranged.

// The length of the tag that starts at `at` when it is one of `names` written as
// "<name>" (or "</name>" when `closing`), else 0.
size_t tagLengthAt(std::string_view text, size_t at, std::span<const std::string_view> names, bool closing) {
  std::string_view rest = text.substr(at);
  if (!rest.starts_with('<')) return 0;
  rest.remove_prefix(1);
  if (closing) {
    if (!rest.starts_with('/')) return 0;
    rest.remove_prefix(1);
  }
  for (std::string_view name : names) {
    if (rest.starts_with(name) && rest.substr(name.size()).starts_with('>'))
      return name.size() + (closing ? 3 : 2);
  }
  return 0;
}

// A literal tag, or one of several names written as an opening or closing tag.
struct TagForm {
  std::span<const std::string_view> names;
  bool closing = false;
  bool literal = false;  // the single name is the whole tag, written as it stands

  size_t lengthAt(std::string_view text, size_t at) const {
    if (!literal) return tagLengthAt(text, at, names, closing);
    const std::string_view tag = names.front();
    return text.substr(at).starts_with(tag) ? tag.size() : 0;
  }
};

struct Found {
  size_t at = std::string_view::npos;
  size_t length = 0;
};

// The first tag of `form` at or after `from`.
Found findTag(std::string_view text, size_t from, const TagForm& form) {
  for (size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (const size_t length = form.lengthAt(text, at)) return {at, length};
  }
  return {};
}

// Removes every block from an opening tag to the first closing tag after it, leftmost first
// (what a lazy "open[\s\S]*?close" pattern removes).
void removeBlocks(std::string& text, const TagForm& open, const TagForm& close) {
  std::string out;
  size_t copied = 0;
  for (size_t from = 0;;) {
    const Found opening = findTag(text, from, open);
    if (opening.length == 0) break;
    const Found closing = findTag(text, opening.at + opening.length, close);
    // With no closing tag after this opening, none follows a later one either.
    if (closing.length == 0) break;
    out.append(text, copied, opening.at - copied);
    copied = from = closing.at + closing.length;
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

// Removes every tag of `form`.
void removeTags(std::string& text, const TagForm& form) {
  std::string out;
  size_t copied = 0;
  for (Found tag = findTag(text, 0, form); tag.length != 0; tag = findTag(text, copied, form)) {
    out.append(text, copied, tag.at - copied);
    copied = tag.at + tag.length;
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

constexpr std::string_view kReasoningNames[] = {"think", "thinking", "reasoning"};
constexpr std::string_view kChannelThought[] = {"<|channel>thought"};
constexpr std::string_view kChannelOpen[] = {"<|channel>"};
constexpr std::string_view kChannelClose[] = {"<channel|>"};

void stripReasoning(std::string& text) {
  const TagForm open{kReasoningNames};
  const TagForm close{kReasoningNames, true};
  removeBlocks(text, open, close);
  // A closing tag left over: everything before the first one was reasoning.
  if (const Found closing = findTag(text, 0, close); closing.length != 0)
    text.erase(0, closing.at + closing.length);
  // An opening tag left over: the reasoning never ended.
  if (const Found opening = findTag(text, 0, open); opening.length != 0) text.erase(opening.at);
  removeTags(text, open);
  removeTags(text, close);
  const TagForm channelEnd{kChannelClose, false, true};
  removeBlocks(text, TagForm{kChannelThought, false, true}, channelEnd);
  removeBlocks(text, TagForm{kChannelOpen, false, true}, channelEnd);
}

// Blocks of the prompt a model may echo back.
void stripEchoedPromptBlocks(std::string& text) {
  for (std::string_view tag : {"SELECTED_TEXT", "APP_CONTEXT", "FIELD_CONTEXT", "WRITING_STYLE",
                               "CUSTOM_VOCABULARY", "TRANSCRIPT"}) {
    const TagForm open{{&tag, 1}};
    const TagForm close{{&tag, 1}, true};
    removeBlocks(text, open, close);
    removeTags(text, open);
    removeTags(text, close);
  }
}

void stripLeadingQuoteMarkers(std::string& text) {
  while (text.starts_with('>')) {
    text.erase(0, 1);
    if (text.starts_with(' ')) text.erase(0, 1);
    if (text.starts_with('\n')) text.erase(0, 1);
  }
}

const std::string* stringMember(const Json& object, const char* key) {
  const auto member = object.find(key);
  return member != object.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<std::string> LLMPostProcessor::errorMessage(std::string_view body) {
  Json json;
  try {
    json = foundation::parseJson(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  if (const auto error = json.find("error"); error != json.end() && error->is_object()) {
    if (const std::string* message = stringMember(*error, "message")) return *message;
  }
  if (const std::string* message = stringMember(json, "message")) return *message;
  return std::nullopt;
}

std::string LLMPostProcessor::cleanResponse(std::string_view reply) {
  // The reply goes into the user's field: no controls or direction overrides.
  std::string text = foundation::withoutUnsafeControls(reply);
  stripReasoning(text);
  text = std::string{foundation::trimmed(text)};
  stripEchoedPromptBlocks(text);
  stripLeadingQuoteMarkers(text);
  text = std::string{foundation::trimmed(text)};
  if (text.empty()) throw Error::decodingError();
  return text;
}

}  // namespace tavrin::formatting

namespace tavrin::formatting::wire {
namespace {

using foundation::Json;

// The trimmed contributions joined by line feeds, or none when nothing is left.
std::optional<std::string> joinedText(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += '\n';
    text += part;
  }
  const std::string_view result = foundation::trimmed(text);
  if (result.empty()) return std::nullopt;
  return std::string{result};
}

void addTrimmed(std::vector<std::string>& parts, const std::string* text) {
  if (text == nullptr) return;
  const std::string_view piece = foundation::trimmed(*text);
  if (!piece.empty()) parts.emplace_back(piece);
}

}  // namespace

std::optional<std::string> openAIReplyText(const Json& reply) {
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty() || !choices->front().is_object()) {
    return std::nullopt;
  }
  const auto message = choices->front().find("message");
  if (message == choices->front().end() || !message->is_object()) return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end()) return std::nullopt;
  std::vector<std::string> parts;
  if (content->is_string()) {
    addTrimmed(parts, &content->get_ref<const std::string&>());
  } else if (content->is_array()) {
    for (const Json& part : *content) {
      if (!part.is_object()) continue;
      const std::string* type = stringMember(part, "type");
      if (type == nullptr) continue;
      const std::string kind = foundation::lowercased(*type);
      if (kind != "text" && kind != "output_text") continue;
      const std::string* text = stringMember(part, "text");
      addTrimmed(parts, text != nullptr ? text : stringMember(part, "content"));
    }
  }
  return joinedText(parts);
}

std::optional<std::string> anthropicReplyText(const Json& reply) {
  const auto content = reply.find("content");
  if (content == reply.end() || !content->is_array()) return std::nullopt;
  std::vector<std::string> parts;
  for (const Json& block : *content) {
    if (!block.is_object()) return std::nullopt;
    const std::string* type = stringMember(block, "type");
    if (type != nullptr && *type == "text") addTrimmed(parts, stringMember(block, "text"));
  }
  return joinedText(parts);
}

}  // namespace tavrin::formatting::wire
