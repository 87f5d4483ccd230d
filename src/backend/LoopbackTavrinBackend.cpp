#include "backend/LoopbackTavrinBackend.h"

#include "foundation/UnicodeText.h"
#include "testsupport/TestEnvironment.h"

#include <chrono>

namespace tavrin::backend {
namespace {

using testsupport::CapturedRequest;
using testsupport::ScriptedResponse;

const WireDate kCreated{std::chrono::seconds{1'770'000'000}};

ScriptedResponse json(const std::string& body) {
  return ScriptedResponse::ok(body).header("Content-Type", "application/json");
}

// The answer of an endpoint that needs the backend's own access token.
template <class Record>
LoopbackTavrinBackend& authorised(LoopbackTavrinBackend& backend, std::string method, std::string path,
                                  Record record) {
  backend.server.route(std::move(method), std::move(path), [record](const CapturedRequest& request) {
    if (request.header("Authorization") != std::string("Bearer ") + LoopbackTavrinBackend::kAccessToken) {
      return ScriptedResponse::withStatus(
                 401, R"({"statusCode":401,"error":"Unauthorized","message":"Access token is not valid."})")
          .header("Content-Type", "application/json");
    }
    return json(TavrinJSON::encoder.encode(record));
  });
  return backend;
}

}  // namespace

LoopbackTavrinBackend::LoopbackTavrinBackend() {
  server.route("POST", "/v1/auth/sessions", [](const CapturedRequest& request) {
    if (request.body.find(R"("idToken":"id-token")") == std::string::npos) {
      return ScriptedResponse::withStatus(400, R"({"error":{"message":"idToken is required."}})");
    }
    return json(TavrinJSON::encoder.encode(sessionBundle()));
  });
  server.route("POST", "/v1/auth/sessions/refresh", [](const CapturedRequest& request) {
    if (request.body != std::string(R"({"refreshToken":")") + kRefreshToken + "\"}") {
      return ScriptedResponse::withStatus(401, R"({"error":{"code":"refresh_expired"}})");
    }
    return json(TavrinJSON::encoder.encode(sessionBundle()));
  });
  server.route("DELETE", "/v1/auth/sessions/current",
               [](const CapturedRequest&) { return ScriptedResponse::withStatus(204); });
  authorised(*this, "GET", "/v1/me", me());
  authorised(*this, "GET", "/v1/session", session());
  authorised(*this, "GET", "/v1/sync/bootstrap", bootstrap());
  authorised(*this, "POST", "/v1/sync/reconcile", reconciled());
  authorised(*this, "POST", "/v1/ai/formatting", formatted());
  authorised(*this, "GET", "/v1/ai/assistant-instructions", instructions());
  authorised(*this, "PUT", "/v1/ai/assistant-instructions", upserted());
}

TavrinAuthSessionBundle LoopbackTavrinBackend::sessionBundle() {
  TavrinAuthSessionBundle bundle;
  bundle.accessToken = kAccessToken;
  bundle.refreshToken = kRefreshToken;
  bundle.expiresAt = kCreated + std::chrono::hours(1);
  bundle.refreshExpiresAt = kCreated + std::chrono::hours(24 * 30);
  bundle.account = me().account;
  bundle.session = session().session;
  return bundle;
}

TavrinMeResponse LoopbackTavrinBackend::me() {
  return {TavrinAccountSnapshot{"acct-1", "ada@tavrin.test", "Ada", {TavrinAuthProvider::google}, kCreated},
          TavrinSyncSummary{true, kCreated}};
}

TavrinSessionResponse LoopbackTavrinBackend::session() {
  return {TavrinSessionSnapshot{"sess-1", "dev-1", "inst-1", "ada-laptop", "linux", "Debian 12", "1.0.0",
                                kCreated, kCreated, kCreated + std::chrono::hours(1),
                                kCreated + std::chrono::hours(720)}};
}

TavrinSyncBootstrapResponse LoopbackTavrinBackend::bootstrap() {
  TavrinSyncBootstrapResponse response;
  response.sync = TavrinSyncSummary{true, kCreated};
  response.vocabulary = {TavrinSyncedVocabularyEntry{"voc-1", "Tavrin", std::nullopt, kCreated}};
  response.snippetsCursor = 4;
  response.vocabularyCursor = 9;
  return response;
}

TavrinSyncReconcileResponse LoopbackTavrinBackend::reconciled() {
  TavrinSyncReconcileResponse response;
  response.sync = TavrinSyncSummary{true, kCreated};
  response.snippetDeletes = {TavrinSyncedSnippetDelete{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", kCreated}};
  response.snippetsCursor = 5;
  response.vocabularyCursor = 10;
  return response;
}

TavrinCloudFormattingResponse LoopbackTavrinBackend::formatted() {
  return {"2026-01", TavrinManagedAIOutcome::success, std::nullopt, "Hello, world."};
}

TavrinAssistantInstructionsResponse LoopbackTavrinBackend::instructions() {
  return {"2026-01",
          {TavrinAssistantInstruction{TavrinAssistantInstructionScopeType::global, "writing", "Be brief.",
                                      "2026-02-01T10:00:00Z"}}};
}

TavrinAssistantInstructionUpsertResponse LoopbackTavrinBackend::upserted() {
  return {"2026-01", TavrinAssistantInstruction{TavrinAssistantInstructionScopeType::context, "email",
                                                "Sign with Ada.", "2026-02-02T10:00:00Z"}};
}

std::string hostileHostText(std::string prefix, std::size_t bytes) {
  while (prefix.size() < bytes)
    prefix +=
        "\x1b[2J\x1b]0;owned\x07\u202e\xc2\x9b"
        "dlrow";
  return prefix;
}

void expectShownHostText(std::string_view message, std::string_view secret) {
  const std::string_view head = message.substr(0, 400);
  EXPECT_LE(message.size(), foundation::kShownHostValueBytes) << head;
  for (const std::string_view control : {"\x1b", "\x07", "\u202e", "\xc2\x9b"})
    EXPECT_EQ(message.find(control), std::string_view::npos) << head;
  EXPECT_EQ(message.find(secret), std::string_view::npos) << head;
}

std::shared_ptr<foundation::DiagnosticLog> makeClientTestLog(foundation::CapturingLogSink& journal) {
  return std::make_shared<foundation::DiagnosticLog>(
      foundation::DiagnosticLog::Options{.logsDirectory = testsupport::processSandbox() / "logs",
                                         .sessionId = "test-session",
                                         .emitDiskLogs = false,
                                         .redactSensitiveMetadata = false,
                                         .unifiedLogSink = &journal});
}

}  // namespace tavrin::backend
