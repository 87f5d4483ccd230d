#include "formatting/local/WendleLocalAsset.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalModelProfile.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/UrlComponents.h"

namespace tavrin::formatting {
namespace {

std::vector<std::int64_t> versionPieces(std::string_view text) {
  std::vector<std::int64_t> pieces;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (!piece.empty()) {
      std::string_view digits = piece;
      if (digits.front() == '+') digits.remove_prefix(1);
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      const bool whole = error == std::errc{} && end == digits.data() + digits.size() && !digits.empty() &&
                         (piece.front() != '+' || digits.front() != '-');
      pieces.push_back(whole ? value : 0);
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return pieces;
}

bool isAssetVersionCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

int compareAppVersions(std::string_view a, std::string_view b) {
  const auto left = versionPieces(a);
  const auto right = versionPieces(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t x = i < left.size() ? left[i] : 0;
    const std::int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string currentAppVersion() {
  std::string version = foundation::DiagnosticLog::appVersionString().version;
  return version.empty() ? "0.0.0" : version;
}

bool WendleLocalCompatibleAppVersionRange::contains(std::string_view appVersion) const {
  if (compareAppVersions(appVersion, minimumVersion) < 0) return false;
  return !maximumVersion || compareAppVersions(appVersion, *maximumVersion) <= 0;
}

WendleLocalAssetDescriptor WendleLocalAssetDescriptor::fallback(const ManagedLocalModelProfile& profile) {
  return {.assetVersion = profile.id,
          .displayVersion = profile.displayVersion,
          .downloadURLString = profile.downloadURLString,
          .sha256 = profile.sha256,
          .bytes = profile.bytes,
          .compatibleAppVersionRange = {.minimumVersion = "1.1.0", .maximumVersion = std::nullopt},
          .createdAt = profile.createdAt};
}

foundation::Json tavrinJsonEncode(const WendleLocalAssetDescriptor& asset, foundation::JsonEncoder& encoder) {
  foundation::JsonObjectWriter object{encoder};
  object.field("assetVersion", asset.assetVersion)
      .field("displayVersion", asset.displayVersion)
      .field("downloadURL", asset.downloadURLString)
      .field("sha256", asset.sha256)
      .field("bytes", asset.bytes)
      .field("compatibleAppVersionRange", asset.compatibleAppVersionRange)
      .field("createdAt", asset.createdAt);
  return object.take();
}

WendleLocalAssetDescriptor tavrinJsonDecode(const foundation::Json& json, foundation::JsonDecoder& decoder,
                                            std::type_identity<WendleLocalAssetDescriptor>) {
  const foundation::JsonObjectReader object{decoder, json};
  WendleLocalAssetDescriptor asset;
  if (auto url = object.optionalField<std::string>("downloadURL")) {
    asset.downloadURLString = std::move(*url);
  } else {
    asset.downloadURLString = object.field<std::string>("downloadURLString");
  }
  asset.assetVersion = object.field<std::string>("assetVersion");
  asset.displayVersion = object.field<std::string>("displayVersion");
  asset.sha256 = object.field<std::string>("sha256");
  asset.bytes = object.field<std::int64_t>("bytes");
  asset.compatibleAppVersionRange =
      object.field<WendleLocalCompatibleAppVersionRange>("compatibleAppVersionRange");
  asset.createdAt = object.field<foundation::WallTime>("createdAt");
  return asset;
}

bool isSafeAssetVersion(std::string_view assetVersion) {
  if (assetVersion.empty() || assetVersion.size() > 64) return false;
  if (assetVersion == managed_local_layout::kInstallationRecordName) return false;
  const char first = assetVersion.front();
  if (first == '.' || first == '_' || first == '-') return false;
  for (const char c : assetVersion) {
    if (!isAssetVersionCharacter(c)) return false;
  }
  return true;
}

bool isAllowedDownloadURL(std::string_view url) {
  const auto components = foundation::UrlComponents::parse(url);
  if (!components || !components->scheme || !components->host || components->host->empty()) return false;
  std::string scheme = *components->scheme;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https" || (scheme == "http" && *components->host == "127.0.0.1");
}

}  // namespace tavrin::formatting
