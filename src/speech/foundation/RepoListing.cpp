#include "speech/foundation/RepoListing.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "foundation/GitObjectId.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "speech/foundation/DownloadErrors.h"

namespace vocalframe::foundation::RepoListing {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool startsWithAny(const std::string& path, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return startsWith(path, p); });
}

}  // namespace

std::vector<Entry> parse(std::string_view body) {
  const auto json = tavrin::foundation::parseJson(body);
  if (!json.is_array()) throw NotEntries();
  for (const auto& item : json) {
    if (!item.is_object()) throw NotEntries();
  }
  std::vector<Entry> entries;
  for (const auto& item : json) {
    auto path = item.find("path");
    auto type = item.find("type");
    if (path == item.end() || type == item.end() || !path->is_string() || !type->is_string()) continue;
    Entry entry{path->get<std::string>(),
                type->get<std::string>(),
                std::nullopt,
                std::nullopt,
                std::nullopt,
                std::nullopt};
    if (entry.type != "file" && entry.type != "directory") continue;
    if (auto size = item.find("size"); size != item.end()) {
      const bool held = size->is_number_integer() &&
                        !(size->is_number_unsigned() &&
                          size->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
      if (held)
        entry.size = size->get<int64_t>();
      else
        entry.unreadSize = size->dump();
    }
    if (entry.type == "file") {
      // Large files carry their SHA-256 as the "oid" of their "lfs" record. A value of another
      // type is kept as written, for contentSha256 to refuse: it is no missing hash.
      if (auto lfs = item.find("lfs"); lfs != item.end() && lfs->is_object()) {
        if (auto oid = lfs->find("oid"); oid != lfs->end())
          entry.lfsOid = oid->is_string() ? oid->get<std::string>() : oid->dump();
      }
      // Some hubs list a large file's SHA-256 as its object id too: that is no git id.
      if (auto oid = item.find("oid"); oid != item.end() && oid->is_string() &&
                                       tavrin::foundation::gitObjectFormatOf(oid->get<std::string>())) {
        std::string id = lowerCase(oid->get<std::string>());
        if (!entry.lfsOid || id != lowerCase(*entry.lfsOid)) entry.oid = std::move(id);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> contentSha256(const Entry& file) {
  if (!file.lfsOid) return std::nullopt;
  const std::string& value = *file.lfsOid;
  if (!tavrin::foundation::isHexDigits(value, 64))
    throw HuggingFaceDownloadException::invalidListedHash(file.path, value);
  return lowerCase(value);
}

std::vector<std::string> requiredPrefixes(const std::optional<std::string_view>& subPath,
                                          const std::set<std::string>& requiredNames) {
  std::vector<std::string> prefixes;
  for (const auto& name : requiredNames) {
    prefixes.push_back(subPath ? std::string(*subPath) + "/" + name + "/" : name + "/");
  }
  return prefixes;
}

bool shouldDescend(const std::string& directory, const std::optional<std::string_view>& subPath,
                   const std::vector<std::string>& prefixes) {
  const bool towardsRequired = startsWithAny(directory, prefixes) ||
                               std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
                                 return startsWith(p, directory + "/");
                               });
  if (subPath) {
    const std::string sub(*subPath);
    return directory == sub || startsWith(directory, sub + "/") || towardsRequired;
  }
  return prefixes.empty() || towardsRequired;
}

bool shouldSelect(const std::string& file, const std::optional<std::string_view>& subPath,
                  const std::vector<std::string>& prefixes, const std::set<std::string>& requiredNames,
                  const std::set<std::string>& optionalNames) {
  std::string_view relative = file;
  if (subPath) {
    const std::string under = std::string(*subPath) + "/";
    if (!startsWith(file, under)) return false;
    relative.remove_prefix(under.size());
  }
  // A required model file itself, or its external weights ("Encoder.onnx.data").
  const bool requiredFile = std::any_of(
      requiredNames.begin(), requiredNames.end(),
      [&](const std::string& name) { return relative == name || startsWith(relative, name + "."); });
  if (prefixes.empty()) return true;
  return requiredFile || startsWithAny(file, prefixes) || optionalNames.contains(std::string(relative));
}

std::optional<std::string> nextPage(std::string_view linkHeader) {
  constexpr std::string_view space = " \t";
  std::size_t at = 0;
  while (at < linkHeader.size()) {
    const auto open = linkHeader.find('<', at);
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = linkHeader.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view target = linkHeader.substr(open + 1, close - open - 1);
    // The link's parameters run up to the next link; a comma inside the address is no end.
    const auto end = std::min(linkHeader.find(',', close), linkHeader.size());
    std::string_view parameters = linkHeader.substr(close + 1, end - close - 1);
    while (!parameters.empty()) {
      const auto semicolon = parameters.find(';');
      std::string_view parameter = parameters.substr(0, semicolon);
      parameters =
          semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
      parameter.remove_prefix(std::min(parameter.find_first_not_of(space), parameter.size()));
      parameter = parameter.substr(0, parameter.find_last_not_of(space) + 1);
      if (parameter == "rel=\"next\"" || parameter == "rel=next") return std::string(target);
    }
    at = end + 1;
  }
  return std::nullopt;
}

bool isSafe(const std::string& listedPath) {
  if (listedPath.empty() || listedPath.size() > kMaxListedPathBytes || listedPath.front() == '/' ||
      listedPath.find('\\') != std::string::npos || listedPath.find('\0') != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= listedPath.size()) {
    const std::size_t end = std::min(listedPath.find('/', start), listedPath.size());
    const std::string_view segment(listedPath.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> relativePath(const std::string& listedPath,
                                        const std::optional<std::string_view>& subPath) {
  if (!isSafe(listedPath)) return std::nullopt;
  if (subPath) {
    const std::string under = std::string(*subPath) + "/";
    if (startsWith(listedPath, under)) return listedPath.substr(under.size());
  }
  return listedPath;
}

}  // namespace vocalframe::foundation::RepoListing
