// Reading a provider's reply: its error message, the text of a chat or messages reply, and
// the clean-up that leaves only the formatted transcript.

#include <string>
#include <string_view>

#include "formatting/LLMPostProcessor.h"
#include "formatting/LLMWire.h"
#include "foundation/Json.h"
#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"

namespace tavrin::formatting {
namespace {

using foundation::Json;
using foundation::Regex;

void removeAll(std::string& text, const Regex& pattern) { text = pattern.replaceAll(text, ""); }

const std::vector<Regex>& reasoningPatterns() {
  static const std::vector<Regex> patterns = {
      Regex{R"(<(?:think(?:ing)?|reasoning)>([\s\S]*?)</(?:think(?:ing)?|reasoning)>)"},
      Regex{R"(^([\s\S]*?)</(?:think(?:ing)?|reasoning)>)"},
      Regex{R"(<(?:think(?:ing)?|reasoning)>[\s\S]*$)"},
      Regex{R"(</?(?:think(?:ing)?|reasoning)>)"},
      Regex{R"(<\|channel>thought[\s\S]*?<channel\|>)"},
      Regex{R"(<\|channel>[\s\S]*?<channel\|>)"},
  };
  return patterns;
}

// Blocks of the prompt a model may echo back.
void stripEchoedPromptBlocks(std::string& text) {
  for (std::string_view tag : {"SELECTED_TEXT", "APP_CONTEXT", "FIELD_CONTEXT", "WRITING_STYLE",
                               "CUSTOM_VOCABULARY", "TRANSCRIPT"}) {
    const std::string name{tag};
    removeAll(text, Regex{"<" + name + R"(>[\s\S]*?</)" + name + ">"});
    removeAll(text, Regex{"<" + name + ">"});
    removeAll(text, Regex{"</" + name + ">"});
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
  std::string text{reply};
  for (const Regex& pattern : reasoningPatterns()) removeAll(text, pattern);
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
