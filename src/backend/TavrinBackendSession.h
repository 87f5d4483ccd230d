#pragma once
// The credentials and the device session of the signed-in account: the hosted
// sign-in's OAuth tokens, the backend's own session, the backend's record of this
// device's session, the device description sent when a session is created, and the
// identity providers an account signs in with. Plain values, any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "backend/WireEnum.h"

namespace tavrin::backend {

// A point in time; the shared coders write it in whole seconds.
using WireDate = std::chrono::system_clock::time_point;

struct CognitoTokenBundle {
  std::string accessToken;
  std::string idToken;
  std::optional<std::string> refreshToken;
  std::string tokenType;
  WireDate expiresAt;
  bool operator==(const CognitoTokenBundle&) const = default;
};

struct TavrinBackendSession {
  std::string accessToken;
  std::string refreshToken;
  WireDate expiresAt;
  WireDate refreshExpiresAt;
  bool operator==(const TavrinBackendSession&) const = default;
};

struct TavrinSessionSnapshot {
  std::string id;
  std::string deviceId;
  std::string installationId;
  std::string deviceName;
  std::string platform;
  std::string osVersion;
  std::string appVersion;
  WireDate createdAt;
  WireDate lastSeenAt;
  WireDate accessExpiresAt;
  WireDate refreshExpiresAt;
  bool operator==(const TavrinSessionSnapshot&) const = default;
};

struct TavrinSessionResponse {
  TavrinSessionSnapshot session;
  bool operator==(const TavrinSessionResponse&) const = default;
};

struct TavrinDeviceMetadata {
  std::string installationId;
  std::string deviceName;
  std::string platform;
  std::string osVersion;
  std::string appVersion;
  bool operator==(const TavrinDeviceMetadata&) const = default;
};

enum class TavrinAuthProvider { email, google, apple };

template <>
struct WireValues<TavrinAuthProvider> {
  static constexpr std::array table{
      std::pair{TavrinAuthProvider::email, std::string_view{"email"}},
      std::pair{TavrinAuthProvider::google, std::string_view{"google"}},
      std::pair{TavrinAuthProvider::apple, std::string_view{"apple"}},
  };
};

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
