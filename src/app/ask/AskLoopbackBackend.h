#pragma once
// The Ask tests' backend: a loopback server answering the AI endpoints, the app state made
// over it with a signed-in session, and a pump that runs the virtual main loop while real
// HTTP transfers finish. Test code only; main thread.

#include <chrono>
#include <functional>
#include <thread>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "backend/LoopbackTavrinBackend.h"
#include "backend/TavrinAPIClient.h"
#include "runtime/Spawn.h"
#include "testsupport/LoopbackHttpServer.h"

namespace tavrin::app::testing {

inline constexpr const char* kAskStreamPath = "/api/v1/ai/compose-drafts/stream";
inline constexpr const char* kAskInstructionsPath = "/api/v1/ai/assistant-instructions";

struct AskLoopbackBackend {
  // `prepare` adjusts the kit's services before the app state is made.
  explicit AskLoopbackBackend(std::string_view name = "ask", std::function<void(AppStateKit&)> prepare = {})
      : kit(name) {
    kit.useUnredactedLog();
    auto config = testAppConfig();
    config.apiBaseURL = server.url("/api/");
    kit.services.tavrinAppConfig = config;
    kit.services.tavrinCloudClient = std::make_shared<backend::TavrinCloudClient>(
        config, *kit.services.http, kit.environment->sharedDiagnosticLog(), 2.0);
    // The account's refresh renews a rejected token with the backend refresh token.
    kit.services.tavrinAPIClient = std::make_shared<backend::TavrinAPIClient>(
        config, *kit.services.http, kit.environment->sharedDiagnosticLog());
    server.route("POST", "/api/v1/auth/sessions/refresh", [](const testsupport::CapturedRequest&) {
      return testsupport::ScriptedResponse::ok(
                 backend::TavrinJSON::encoder.encode(backend::LoopbackTavrinBackend::sessionBundle()))
          .header("Content-Type", "application/json");
    });
    if (prepare) prepare(kit);
    state = kit.make();
    signIn();
  }

  void signIn() {
    backend::TavrinBackendSession session;
    session.accessToken = "TOKEN";
    session.refreshToken = "REFRESH";
    session.expiresAt = kit.main.clock().now() + std::chrono::hours(1);
    session.refreshExpiresAt = kit.main.clock().now() + std::chrono::hours(24);
    state->account().tavrinBackendSession = session;
    state->account().tavrinLastValidatedAt = kit.main.clock().now();
    state->account().tavrinAccountStatus = app::TavrinAccountStatus::signedIn;
    backend::TavrinSessionEnvelope envelope;
    envelope.backendSession = session;
    envelope.lastValidatedAt = state->account().tavrinLastValidatedAt;
    auto saved = runtime::spawn(kit.main, kit.sessionStore->save(envelope));
    kit.main.runUntilIdle();
  }

  // Nothing stored, nothing published: the account is signed out.
  void signOut() {
    auto deleted = runtime::spawn(kit.main, kit.sessionStore->delete_());
    kit.main.runUntilIdle();
    state->account().tavrinBackendSession = std::nullopt;
    state->account().tavrinAccountStatus = app::TavrinAccountStatus::signedOut;
  }

  // Runs the main loop until `done` holds, giving real transfers up to 10 s.
  template <class Done>
  bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      kit.main.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::size_t requestCount(std::string_view method, std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      if (request.method == method && request.path == path) ++count;
    return count;
  }

  testsupport::LoopbackHttpServer server;
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

}  // namespace tavrin::app::testing
