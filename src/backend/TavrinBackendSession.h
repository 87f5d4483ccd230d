#pragma once
// The credentials and the device session of the signed-in account: the hosted
// sign-in's OAuth tokens, the backend's own session, the backend's record of this
// device's session, the device description sent when a session is created, and the
// identity providers an account signs in with. Plain values, any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

struct CognitoTokenBundle {
  std::string accessToken{};
  std::string idToken{};
  std::optional<std::string> refreshToken{};
  std::string tokenType{};
  WireDate expiresAt{};
  bool operator==(const CognitoTokenBundle&) const = default;
  TAVRIN_JSON_FIELDS(CognitoTokenBundle, accessToken, idToken, refreshToken, tokenType, expiresAt)
};

struct TavrinBackendSession {
  std::string accessToken{};
  std::string refreshToken{};
  WireDate expiresAt{};
  WireDate refreshExpiresAt{};
  bool operator==(const TavrinBackendSession&) const = default;
  TAVRIN_JSON_FIELDS(TavrinBackendSession, accessToken, refreshToken, expiresAt, refreshExpiresAt)
};

struct TavrinSessionSnapshot {
  std::string id{};
  std::string deviceId{};
  std::string installationId{};
  std::string deviceName{};
  std::string platform{};
  std::string osVersion{};
  std::string appVersion{};
  WireDate createdAt{};
  WireDate lastSeenAt{};
  WireDate accessExpiresAt{};
  WireDate refreshExpiresAt{};
  bool operator==(const TavrinSessionSnapshot&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSessionSnapshot, id, deviceId, installationId, deviceName, platform, osVersion,
                     appVersion, createdAt, lastSeenAt, accessExpiresAt, refreshExpiresAt)
};

struct TavrinSessionResponse {
  TavrinSessionSnapshot session{};
  bool operator==(const TavrinSessionResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSessionResponse, session)
};

struct TavrinDeviceMetadata {
  std::string installationId{};
  std::string deviceName{};
  std::string platform{};
  std::string osVersion{};
  std::string appVersion{};
  bool operator==(const TavrinDeviceMetadata&) const = default;
  TAVRIN_JSON_FIELDS(TavrinDeviceMetadata, installationId, deviceName, platform, osVersion, appVersion)
};

enum class TavrinAuthProvider { email, google, apple };

TAVRIN_JSON_ENUM_WIRE(TavrinAuthProvider, (email, "email"), (google, "google"), (apple, "apple"))

// The name of the provider's identity provider on the hosted sign-in page.
constexpr std::string_view identityProviderName(TavrinAuthProvider provider) {
  switch (provider) {
    case TavrinAuthProvider::email:
      return "COGNITO";
    case TavrinAuthProvider::google:
      return "Google";
    case TavrinAuthProvider::apple:
      return "SignInWithApple";
  }
  return {};
}

}  // namespace tavrin::backend
