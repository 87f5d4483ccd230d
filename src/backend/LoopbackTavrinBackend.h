#pragma once
// A Tavrin backend of our own on 127.0.0.1 for the clients' tests: it answers the
// account, session, synchronisation and AI endpoints with the records of the wire
// models, accepts only its own access token (401 with the HTTP error envelope
// otherwise) and captures every request. Routes may be replaced per test. Also the
// helper that runs a call which must fail.

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "backend/TavrinAPIError.h"
#include "backend/TavrinAssistantInstruction.h"
#include "backend/TavrinCloudFormatting.h"
#include "backend/TavrinSessionEnvelope.h"
#include "backend/TavrinSyncReconcileRequest.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/DiagnosticLog.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::backend {

class LoopbackTavrinBackend {
 public:
  static constexpr const char* kAccessToken = "backend-access";
  static constexpr const char* kRefreshToken = "backend-refresh";

  LoopbackTavrinBackend();

  static TavrinAuthSessionBundle sessionBundle();
  static TavrinMeResponse me();
  static TavrinSessionResponse session();
  static TavrinSyncBootstrapResponse bootstrap();
  static TavrinSyncReconcileResponse reconciled();
  static TavrinCloudFormattingResponse formatted();
  static TavrinAssistantInstructionsResponse instructions();
  static TavrinAssistantInstructionUpsertResponse upserted();

  testsupport::LoopbackHttpServer server;
};

// Runs a call that must fail and gives its error.
template <class T>
TavrinAPIError apiFailure(std::function<runtime::Task<T>()> call) {
  try {
    testsupport::runTask<T>([&](auto&, auto&) { return call(); });
  } catch (const TavrinAPIException& exception) {
    return exception.error();
  }
  ADD_FAILURE() << "the call succeeded";
  return TavrinAPIError::missingSession();
}

// What a hostile host writes: `prefix`, then terminal escapes, a bell, a U+202E and a C1 CSI
// over and over, to `bytes`.
std::string hostileHostText(std::string prefix, std::size_t bytes = 90'000);
// Expects `message` as a host's words are shown: bounded, with no raw control and no `secret`.
void expectShownHostText(std::string_view message, std::string_view secret);

// A log that keeps its entries in memory unredacted and journals into `journal`.
std::shared_ptr<foundation::DiagnosticLog> makeClientTestLog(foundation::CapturingLogSink& journal);

}  // namespace tavrin::backend
