#include "speech/boosting/TokenizerJson.h"

#include <unicode/normalizer2.h>

#include <algorithm>

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"
#include "speech/boosting/BpeModel.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/PrecompiledCharsmap.h"
#include "speech/boosting/TermText.h"
#include "speech/boosting/UnigramModel.h"

namespace vocalframe::boosting {

using tavrin::foundation::Json;

namespace {

[[noreturn]] void refuse(const std::string& what) { throw TokenizerFormatError(what); }

const Json& member(const Json& object, const char* key, const std::string& component) {
  if (!object.is_object() || !object.contains(key)) refuse(component + ": missing \"" + key + "\"");
  return object[key];
}

std::string text(const Json& object, const char* key, const std::string& component) {
  const Json& value = member(object, key, component);
  if (!value.is_string()) refuse(component + ": \"" + key + "\" is not a string");
  return value.get<std::string>();
}

bool flag(const Json& object, const char* key, bool fallback, const std::string& component) {
  if (!object.contains(key) || object[key].is_null()) return fallback;
  if (!object[key].is_boolean()) refuse(component + ": \"" + key + "\" is not a Boolean");
  return object[key].get<bool>();
}

std::string type(const Json& object, const std::string& component) {
  if (!object.is_object()) refuse(component + " is not an object");
  return text(object, "type", component);
}

const Json& array(const Json& object, const char* key, const std::string& component) {
  const Json& value = member(object, key, component);
  if (!value.is_array()) refuse(component + ": \"" + key + "\" is not a list");
  return value;
}

std::string unicodeNormalized(std::string input, bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer =
      compatibility ? icu::Normalizer2::getNFKCInstance(status) : icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) refuse("NFKC: ICU normalisation data is missing");
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(input);
  icu::UnicodeString result = normalizer->normalize(source, status);
  std::string out;
  result.toUTF8String(out);
  return out;
}

std::string replaced(std::string input, const std::string& pattern, const std::string& content) {
  if (pattern.empty()) return input;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = input.find(pattern); at != std::string::npos; at = input.find(pattern, start)) {
    out.append(input, start, at - start);
    out += content;
    start = at + pattern.size();
  }
  out.append(input, start);
  return out;
}

std::string stripped(std::string input, bool left, bool right) {
  const auto characters = text::scalarRanges(input);
  std::size_t begin = 0;
  std::size_t end = input.size();
  if (left) {
    const auto first = std::find_if_not(characters.begin(), characters.end(), [](const auto& c) {
      return tavrin::foundation::isWhitespace(c.value);
    });
    begin = first == characters.end() ? input.size() : first->begin;
  }
  if (right) {
    const auto last = std::find_if_not(characters.rbegin(), characters.rend(), [](const auto& c) {
      return tavrin::foundation::isWhitespace(c.value);
    });
    end = last == characters.rend() ? begin : last->end;
  }
  return end > begin ? input.substr(begin, end - begin) : std::string();
}

TokenizerJson::Normalizer normalizerFrom(const Json& json) {
  if (json.is_null()) return [](std::string input) { return input; };
  const std::string kind = type(json, "normalizer");
  if (kind == "Sequence") {
    std::vector<TokenizerJson::Normalizer> steps;
    for (const Json& step : array(json, "normalizers", "Sequence")) steps.push_back(normalizerFrom(step));
    return [steps](std::string input) {
      for (const auto& step : steps) input = step(std::move(input));
      return input;
    };
  }
  if (kind == "NFKC" || kind == "NFC") {
    const bool compatibility = kind == "NFKC";
    return [compatibility](std::string input) { return unicodeNormalized(std::move(input), compatibility); };
  }
  if (kind == "Lowercase") return [](std::string input) { return tavrin::foundation::lowercased(input); };
  if (kind == "Prepend") {
    const std::string prefix = text(json, "prepend", kind);
    return [prefix](std::string input) { return input.empty() ? input : prefix + input; };
  }
  if (kind == "Strip") {
    const bool left = flag(json, "strip_left", true, kind);
    const bool right = flag(json, "strip_right", true, kind);
    return [left, right](std::string input) { return stripped(std::move(input), left, right); };
  }
  if (kind == "Replace") {
    const Json& pattern = member(json, "pattern", kind);
    const std::string to = text(json, "content", kind);
    if (pattern.is_object() && pattern.contains("Regex")) {
      const auto regex = tavrin::foundation::Regex::compile(text(pattern, "Regex", kind));
      if (!regex) refuse("Replace: the pattern does not compile");
      return [regex = *regex, to](std::string input) {
        return regex.replaceAll(input, [&to](const auto&, std::string_view) { return to; });
      };
    }
    if (!pattern.is_object() || !pattern.contains("String"))
      refuse("Replace: the pattern is neither String nor Regex");
    const std::string from = text(pattern, "String", kind);
    return [from, to](std::string input) { return replaced(std::move(input), from, to); };
  }
  if (kind == "Precompiled") {
    const Json& charsmap = member(json, "precompiled_charsmap", kind);
    if (charsmap.is_null()) return [](std::string input) { return input; };
    if (!charsmap.is_string()) refuse("Precompiled: the charsmap is not a string");
    const auto bytes = tavrin::foundation::base64Decode(charsmap.get<std::string>());
    if (!bytes) refuse("Precompiled: the charsmap is not base64");
    auto map = std::make_shared<const PrecompiledCharsmap>(*bytes);
    return [map](std::string input) { return map->normalize(input); };
  }
  refuse("unsupported normalizer " + kind);
}

// Splits at every `mark`, each piece keeping the mark that starts it.
std::vector<std::string> splitBefore(const std::string& input, const std::string& mark) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = input.find(mark, mark.size() > 0 ? 1 : 0); at != std::string::npos;
       at = input.find(mark, at + mark.size())) {
    if (at > start) pieces.push_back(input.substr(start, at - start));
    start = at;
  }
  if (start < input.size()) pieces.push_back(input.substr(start));
  return pieces;
}

TokenizerJson::PreTokenizer preTokenizerFrom(const Json& json) {
  if (json.is_null()) return [](std::vector<std::string> pieces, std::size_t) { return pieces; };
  const std::string kind = type(json, "pre_tokenizer");
  if (kind == "Sequence") {
    std::vector<TokenizerJson::PreTokenizer> steps;
    for (const Json& step : array(json, "pretokenizers", "Sequence")) steps.push_back(preTokenizerFrom(step));
    return [steps](std::vector<std::string> pieces, std::size_t section) {
      for (const auto& step : steps) pieces = step(std::move(pieces), section);
      return pieces;
    };
  }
  if (kind == "WhitespaceSplit") {
    return [](std::vector<std::string> pieces, std::size_t) {
      std::vector<std::string> out;
      for (const std::string& piece : pieces) {
        std::string word;
        for (const text::Scalar& c : text::scalarRanges(piece)) {
          if (tavrin::foundation::isWhitespace(c.value)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
          } else {
            word.append(piece, c.begin, c.end - c.begin);
          }
        }
        if (!word.empty()) out.push_back(std::move(word));
      }
      return out;
    };
  }
  if (kind == "Metaspace") {
    const std::string replacement = text(json, "replacement", kind);
    std::string scheme = flag(json, "add_prefix_space", true, kind) ? "always" : "never";
    if (json.contains("prepend_scheme") && !json["prepend_scheme"].is_null())
      scheme = text(json, "prepend_scheme", kind);
    if (scheme != "always" && scheme != "first" && scheme != "never")
      refuse("Metaspace: unknown prepend_scheme");
    const bool split = flag(json, "split", true, kind);
    return [replacement, scheme, split](std::vector<std::string> pieces, std::size_t section) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string piece = replaced(pieces[i], " ", replacement);
        const bool prepend = scheme == "always" || (scheme == "first" && section == 0 && i == 0);
        if (prepend && !piece.starts_with(replacement)) piece = replacement + piece;
        if (!split) {
          out.push_back(std::move(piece));
          continue;
        }
        for (std::string& part : splitBefore(piece, replacement)) out.push_back(std::move(part));
      }
      return out;
    };
  }
  refuse("unsupported pre_tokenizer " + kind);
}

TokenizerJson::Model modelFrom(const Json& json) {
  const std::string kind = type(json, "model");
  if (kind == "Unigram") {
    if (flag(json, "byte_fallback", false, kind)) refuse("Unigram: byte_fallback is not supported");
    std::vector<std::pair<std::string, double>> pieces;
    for (const Json& entry : array(json, "vocab", kind)) {
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) {
        refuse("Unigram: a vocabulary entry is not [piece, score]");
      }
      pieces.emplace_back(entry[0].get<std::string>(), entry[1].get<double>());
    }
    std::optional<int> unknownId;
    if (json.contains("unk_id") && !json["unk_id"].is_null()) {
      if (!json["unk_id"].is_number_integer()) refuse("Unigram: unk_id is not an integer");
      const auto id = json["unk_id"].get<std::int64_t>();
      if (id < 0 || id > std::numeric_limits<int>::max()) refuse("Unigram: unk_id is out of range");
      unknownId = static_cast<int>(id);
    }
    auto model = std::make_shared<const UnigramModel>(std::move(pieces), unknownId);
    return [model](std::string_view piece) { return model->encode(piece); };
  }
  if (kind == "BPE") {
    auto model = std::make_shared<const BpeModel>(BpeModel::fromJson(json));
    return [model](std::string_view piece) { return model->encode(piece); };
  }
  refuse("unsupported model " + kind);
}

std::vector<TokenizerJson::AddedToken> addedTokensFrom(const Json& root) {
  std::vector<TokenizerJson::AddedToken> tokens;
  if (!root.contains("added_tokens") || root["added_tokens"].is_null()) return tokens;
  for (const Json& token : array(root, "added_tokens", "added_tokens")) {
    if (!token.is_object() || !token.contains("id") || !token["id"].is_number_integer()) {
      refuse("added_tokens: an entry has no integer id");
    }
    if (flag(token, "special", false, "added_tokens")) continue;
    const std::string content = text(token, "content", "added_tokens");
    const auto id = token["id"].get<std::int64_t>();
    if (content.empty() || id < 0 || id > std::numeric_limits<int>::max()) continue;
    tokens.push_back({content, static_cast<int>(id)});
  }
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const auto& a, const auto& b) { return a.content.size() > b.content.size(); });
  return tokens;
}

}  // namespace

std::shared_ptr<const TokenizerJson> TokenizerJson::parse(std::string_view json) {
  const Json root = tavrin::foundation::parseJson(json);
  if (!root.is_object()) refuse("tokenizer.json is not an object");
  auto normalizer = normalizerFrom(root.contains("normalizer") ? root["normalizer"] : Json());
  auto preTokenizer = preTokenizerFrom(root.contains("pre_tokenizer") ? root["pre_tokenizer"] : Json());
  auto model = modelFrom(member(root, "model", "tokenizer.json"));
  return std::make_shared<const TokenizerJson>(addedTokensFrom(root), std::move(normalizer),
                                               std::move(preTokenizer), std::move(model));
}

std::vector<int> TokenizerJson::encode(std::string_view input) const {
  std::vector<int> ids;
  std::size_t section = 0;
  std::size_t start = 0;
  // Added tokens split the text first; the stretches between them are tokenised.
  for (std::size_t at = 0; at < input.size();) {
    const auto token = std::find_if(addedTokens_.begin(), addedTokens_.end(), [&](const AddedToken& t) {
      return input.substr(at).starts_with(t.content);
    });
    if (token == addedTokens_.end()) {
      ++at;
      continue;
    }
    if (at > start) encodeSection(input.substr(start, at - start), section++, ids);
    ids.push_back(token->id);
    at += token->content.size();
    start = at;
  }
  if (start < input.size()) encodeSection(input.substr(start), section, ids);
  return ids;
}

void TokenizerJson::encodeSection(std::string_view section, std::size_t index, std::vector<int>& ids) const {
  const std::string normalized = normalizer_(std::string(section));
  if (normalized.empty()) return;
  for (const std::string& piece : preTokenizer_({normalized}, index)) {
    const std::vector<int> pieceIds = model_(piece);
    ids.insert(ids.end(), pieceIds.begin(), pieceIds.end());
  }
}

}  // namespace vocalframe::boosting
