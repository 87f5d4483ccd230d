#pragma once
// The signed-in account as the backend describes it and everything the application
// keeps about it between launches: the account, its synchronisation summary, the
// answers of session creation, refresh and /v1/me, and the stored session envelope.
// Plain values, any thread.

#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinBackendSession.h"

namespace tavrin::backend {

struct TavrinAccountSnapshot {
  std::string id{};
  std::string email{};
  std::optional<std::string> displayName{};
  std::vector<TavrinAuthProvider> authMethods{};
  WireDate createdAt{};
  bool operator==(const TavrinAccountSnapshot&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAccountSnapshot, id, email, displayName, authMethods, createdAt)
};

struct TavrinSyncSummary {
  bool enabled = false;
  std::optional<WireDate> lastSyncedAt{};
  bool operator==(const TavrinSyncSummary&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncSummary, enabled, lastSyncedAt)
};

struct TavrinAuthSessionBundle {
  std::string accessToken{};
  std::string refreshToken{};
  WireDate expiresAt{};
  WireDate refreshExpiresAt{};
  TavrinAccountSnapshot account{};
  TavrinSessionSnapshot session{};
  bool operator==(const TavrinAuthSessionBundle&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAuthSessionBundle, accessToken, refreshToken, expiresAt, refreshExpiresAt, account,
                     session)
};

struct TavrinMeResponse {
  TavrinAccountSnapshot account{};
  TavrinSyncSummary sync{};
  bool operator==(const TavrinMeResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinMeResponse, account, sync)
};

struct TavrinSessionEnvelope {
  std::optional<CognitoTokenBundle> cognitoTokens{};
  std::optional<TavrinBackendSession> backendSession{};
  std::optional<TavrinAccountSnapshot> account{};
  std::optional<TavrinSyncSummary> sync{};
  std::optional<TavrinSessionSnapshot> session{};
  std::optional<WireDate> lastValidatedAt{};
  bool operator==(const TavrinSessionEnvelope&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSessionEnvelope, cognitoTokens, backendSession, account, sync, session,
                     lastValidatedAt)
};

}  // namespace tavrin::backend
