#include "backend/TavrinErrorEnvelopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/StreamDecodeCases.h"
#include "backend/WireTestSupport.h"

namespace tavrin::backend {
namespace {

using testing::decode;
using testing::decodes;
using testing::encode;
using C = TavrinCloudErrorCode;
using F = TavrinAIFailureClass;

template <class Envelope>
std::optional<Envelope> tryDecode(std::string_view json) {
  if (!decodes<Envelope>(json)) return std::nullopt;
  return decode<Envelope>(json);
}

TEST(TavrinErrorEnvelopes, EachBodyReadsAsExactlyTheEnvelopesItMatches) {
  for (const auto& c : testing::errorBodyCases()) {
    SCOPED_TRACE(c.name + ": " + c.json);
    EXPECT_EQ(tryDecode<TavrinAIErrorEnvelope>(c.json), c.ai);
    EXPECT_EQ(tryDecode<TavrinGenericErrorEnvelope>(c.json), c.generic);
    EXPECT_EQ(tryDecode<TavrinHTTPErrorEnvelope>(c.json), c.http);
  }
}

TEST(TavrinAIErrorEnvelope, ConvertsIntoTheErrorNamedByItsCode) {
  const auto body = decode<TavrinAIErrorEnvelope>(
      R"({"error":{"code":"internal_error","message":"Backend failed.","requestId":"req-9","upstreamDetail":"x"}})");
  EXPECT_EQ(body.error.apiError(), TavrinAPIError::internalError("Backend failed.", "req-9"));
  const auto limited = decode<TavrinAIErrorEnvelope>(
      R"({"error":{"code":"rate_limited","message":"Slow.","reason":"other"}})");
  EXPECT_EQ(limited.error.apiError(), TavrinAPIError::rateLimited("Slow."));
}

TEST(TavrinErrorEnvelopes, WriteKeysInFieldOrderLeavingAbsentOnesOut) {
  EXPECT_EQ(encode(TavrinHTTPErrorEnvelope{500, "Internal", "Broke", "r-2"}),
            R"({"statusCode":500,"error":"Internal","message":"Broke","requestId":"r-2"})");
  EXPECT_EQ(encode(TavrinHTTPErrorEnvelope{500, "Internal", "Broke", {}}),
            R"({"statusCode":500,"error":"Internal","message":"Broke"})");
  EXPECT_EQ(encode(TavrinGenericErrorEnvelope{}), R"({"error":{}})");
  EXPECT_EQ(encode(TavrinGenericErrorEnvelope{{"m", "c"}}), R"({"error":{"message":"m","code":"c"}})");
  EXPECT_EQ(encode(TavrinAIErrorEnvelope{
                {C::upstreamUnavailable, "m", F::upstream4xx, "d", "r", TavrinRateLimitReason::rateLimit}}),
            R"({"error":{"code":"upstream_unavailable","message":"m","failureClass":"upstream_4xx",)"
            R"("upstreamDetail":"d","requestId":"r","reason":"rate_limit"}})");
}

TEST(TavrinAssistantTurnStreamError, OnlyCodeAndMessageWriteBackAsExactlyThoseKeys) {
  const auto error = decode<TavrinAssistantTurnStreamError>(R"({"message":"m","code":"unauthorized"})");
  EXPECT_EQ(error, (TavrinAssistantTurnStreamError{C::unauthorized, "m", {}, {}, {}, {}}));
  EXPECT_EQ(encode(error), R"({"code":"unauthorized","message":"m"})");
}

}  // namespace
}  // namespace tavrin::backend
