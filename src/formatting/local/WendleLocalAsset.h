#pragma once
// A downloadable model asset of the local formatter: its descriptor (as the model host's
// manifest carries it), the application versions it suits, and the rules on the texts an
// asset brings from the network. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonCoding.h"

namespace tavrin::formatting {

struct ManagedLocalModelProfile;

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`, comparing dot-separated
// integers (empty pieces dropped, a missing or non-numeric piece counts as 0).
int compareAppVersions(std::string_view a, std::string_view b);

// The running application's version ("0.0.0" when unknown).
std::string currentAppVersion();

struct WendleLocalCompatibleAppVersionRange {
  std::string minimumVersion;
  // Inclusive; absent means no upper bound.
  std::optional<std::string> maximumVersion;

  bool contains(std::string_view appVersion) const;
  bool containsCurrentAppVersion() const { return contains(currentAppVersion()); }

  bool operator==(const WendleLocalCompatibleAppVersionRange&) const = default;
  TAVRIN_JSON_FIELDS(WendleLocalCompatibleAppVersionRange, minimumVersion, maximumVersion)
};

struct WendleLocalAssetDescriptor {
  std::string assetVersion;
  std::string displayVersion;
  // Written under the key "downloadURL"; "downloadURLString" is read when that is absent.
  std::string downloadURLString;
  std::string sha256;
  std::int64_t bytes = 0;
  WendleLocalCompatibleAppVersionRange compatibleAppVersionRange;
  foundation::WallTime createdAt{};

  // The profile's built-in asset: named after the profile, for versions from 1.1.0 on.
  static WendleLocalAssetDescriptor fallback(const ManagedLocalModelProfile& profile);

  bool operator==(const WendleLocalAssetDescriptor&) const = default;
};

foundation::Json tavrinJsonEncode(const WendleLocalAssetDescriptor& asset, foundation::JsonEncoder& encoder);
WendleLocalAssetDescriptor tavrinJsonDecode(const foundation::Json& json, foundation::JsonDecoder& decoder,
                                            std::type_identity<WendleLocalAssetDescriptor>);

// Whether an asset version may name a folder under the formatter root: one to 64 of
// [A-Za-z0-9._-], starting with a letter or digit, and not the installation record's name.
bool isSafeAssetVersion(std::string_view assetVersion);

// Whether a model may be fetched from `url`: https, or http to 127.0.0.1 (local tests).
bool isAllowedDownloadURL(std::string_view url);

}  // namespace tavrin::formatting
