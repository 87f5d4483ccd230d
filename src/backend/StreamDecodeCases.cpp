#include "backend/StreamDecodeCases.h"

namespace tavrin::backend::testing {
namespace {

using C = TavrinCloudErrorCode;
using F = TavrinAIFailureClass;

const std::string kAskResponse =
    R"({"contractVersion":"compose-draft-v1","turnId":"T1","outcome":"success","operation":"insert",)"
    R"("text":"Hello there.","reason":"ok","issues":[]})";

TavrinAskDraftResponse askResponse() {
  return {"compose-draft-v1",
          "T1",
          TavrinAskDraftOutcome::success,
          TavrinAskDraftOperation::insert,
          TavrinAskDraftKind::draft,
          "Hello there.",
          {},
          "ok",
          {},
          {},
          {}};
}

const std::string kTurnSession =
    R"({"id":"s1","decision":"continue","anchor":"selected_text","title":"Reply"})";

TavrinAssistantTurnSession turnSession() {
  return {"s1",
          TavrinAssistantTurnSessionDecision::continue_,
          TavrinAssistantTurnAnchor::selectedText,
          "Reply",
          {}};
}

const std::string kTurnResponse = R"({"contractVersion":"assistant-turn-v1","session":)" + kTurnSession +
                                  R"(,"outcome":"noop","issues":[],"actions":[],"reason":"nothing to do"})";

TavrinAssistantTurnResponse turnResponse() {
  return {"assistant-turn-v1", turnSession(), TavrinAssistantTurnOutcome::noop, {}, {}, {}, {},
          "nothing to do"};
}

const std::string kStreamError =
    R"({"code":"upstream_unavailable","message":"Provider down.","failureClass":"timeout","upstreamDetail":"504"})";

TavrinAssistantTurnStreamError streamError() {
  return {C::upstreamUnavailable, "Provider down.", F::timeout, "504", {}, {}};
}

const std::string kProgress =
    R"({"stage":"tool","status":"running","elapsedMs":120,"toolName":"text.compose"})";

TavrinAssistantRunProgressEvent progress() {
  return {"tool", "running", 120, {}, {}, {}, {}, {}, TavrinAssistantToolName::textAsk, {}, {}};
}

// The cases that the turn and the run stream read alike.
template <class Event>
std::vector<EventCase<Event>> sharedTurnCases() {
  namespace s = assistantstream;
  return {
      {"response", R"({"type":"response","response":)" + kTurnResponse + "}",
       Event{s::Response{turnResponse()}}},
      {"answer start", R"({"type":"answer_start","response":)" + kTurnResponse + "}",
       Event{s::AnswerStart{turnResponse()}}},
      {"answer done", R"({"type":"answer_done","response":)" + kTurnResponse + "}",
       Event{s::AnswerDone{turnResponse()}}},
      {"answer delta", R"({"type":"answer_delta","text":"Hel"})", Event{s::AnswerDelta{"Hel"}}},
      {"answer delta of no text", R"({"type":"answer_delta","text":""})", Event{s::AnswerDelta{""}}},
      {"answer delta ignores a response key", R"({"type":"answer_delta","text":"x","response":{}})",
       Event{s::AnswerDelta{"x"}}},
      {"response ignores a text key", R"({"text":7,"type":"response","response":)" + kTurnResponse + "}",
       Event{s::Response{turnResponse()}}},
      {"error", R"({"type":"error","error":)" + kStreamError + "}", Event{s::Error{streamError()}}},
      {"answer delta without text", R"({"type":"answer_delta"})", std::nullopt},
      {"answer delta with null text", R"({"type":"answer_delta","text":null})", std::nullopt},
      {"answer delta with a number", R"({"type":"answer_delta","text":3})", std::nullopt},
      {"response without payload", R"({"type":"response"})", std::nullopt},
      {"answer start reads no text", R"({"type":"answer_start","text":"x"})", std::nullopt},
      {"capitalised type", R"({"type":"Response","response":)" + kTurnResponse + "}", std::nullopt},
      {"ask stream type", R"({"type":"draft_delta","text":"x"})", std::nullopt},
      {"missing type", R"({"text":"x"})", std::nullopt},
      {"null type", R"({"type":null,"text":"x"})", std::nullopt},
      {"numeric type", R"({"type":1,"text":"x"})", std::nullopt},
      {"unknown outcome",
       R"({"type":"response","response":{"contractVersion":"v","session":)" + kTurnSession +
           R"(,"outcome":"maybe","issues":[],"actions":[],"reason":"r"}})",
       std::nullopt},
      {"response without actions",
       R"({"type":"response","response":{"contractVersion":"v","session":)" + kTurnSession +
           R"(,"outcome":"answer","issues":[],"reason":"r"}})",
       std::nullopt},
      {"error with an unknown code", R"({"type":"error","error":{"code":"oops","message":"m"}})",
       std::nullopt},
      {"error without message", R"({"type":"error","error":{"code":"unauthorized"}})", std::nullopt},
      {"not an object", R"(["type","response"])", std::nullopt},
      {"truncated", R"({"type":"answer_delta","text":"Hel)", std::nullopt},
  };
}

}  // namespace

std::vector<EventCase<TavrinAskDraftStreamEvent>> askDraftStreamCases() {
  using E = TavrinAskDraftStreamEvent;
  return {
      {"delta without kind", R"({"type":"draft_delta","text":"Hel"})", E{E::DraftDelta{"Hel", {}}}},
      {"delta with null kind", R"({"type":"draft_delta","text":"lo","kind":null})",
       E{E::DraftDelta{"lo", {}}}},
      {"delta with answer kind", R"({"type":"draft_delta","text":"lo","kind":"answer"})",
       E{E::DraftDelta{"lo", TavrinAskDraftKind::answer}}},
      {"delta of no text", R"({"type":"draft_delta","text":""})", E{E::DraftDelta{"", {}}}},
      {"delta ignores other events' keys", R"({"type":"draft_delta","text":"x","response":1,"error":null})",
       E{E::DraftDelta{"x", {}}}},
      {"delta with unicode text", R"({"type":"draft_delta","text":"Gr\u00fc\u00dfe \ud83d\udc4b"})",
       E{E::DraftDelta{"Grüße 👋", {}}}},
      {"response", R"({"type":"response","response":)" + kAskResponse + "}", E{E::Response{askResponse()}}},
      {"response ignores text",
       R"({"type":"response","text":"x","kind":"poem","response":)" + kAskResponse + "}",
       E{E::Response{askResponse()}}},
      {"error", R"({"type":"error","error":)" + kStreamError + "}", E{E::Error{streamError()}}},
      {"error with a lenient reason",
       R"({"type":"error","error":{"code":"rate_limited","message":"Slow.","reason":"burst"}})",
       E{E::Error{{C::rateLimited, "Slow.", {}, {}, {}, {}}}}},
      {"delta with unknown kind", R"({"type":"draft_delta","text":"x","kind":"poem"})", std::nullopt},
      {"delta without text", R"({"type":"draft_delta","kind":"draft"})", std::nullopt},
      {"response without payload", R"({"type":"response","text":"x"})", std::nullopt},
      {"response without issues",
       R"({"type":"response","response":{"contractVersion":"c","turnId":"T","outcome":"success",)"
       R"("operation":"insert","text":"t","reason":"r"}})",
       std::nullopt},
      {"error with an unknown failure class",
       R"({"type":"error","error":{"code":"upstream_unavailable","message":"m","failureClass":"cosmic_rays"}})",
       std::nullopt},
      {"capitalised type", R"({"type":"Response","response":)" + kAskResponse + "}", std::nullopt},
      {"turn stream type", R"({"type":"answer_delta","text":"x"})", std::nullopt},
      {"missing type with valid text", R"({"text":"x"})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"empty line", "", std::nullopt},
      {"two objects on one line", R"({"type":"draft_delta","text":"a"}{"type":"draft_delta","text":"b"})",
       std::nullopt},
      {"trailing garbage", R"({"type":"draft_delta","text":"a"} x)", std::nullopt},
      {"invalid utf-8", "{\"type\":\"draft_delta\",\"text\":\"\xc3\x28\"}", std::nullopt},
  };
}

std::vector<EventCase<TavrinAssistantTurnStreamEvent>> turnStreamCases() {
  auto cases = sharedTurnCases<TavrinAssistantTurnStreamEvent>();
  cases.push_back(
      {"run start is a run event", R"({"type":"run_start","session":)" + kTurnSession + "}", std::nullopt});
  cases.push_back(
      {"progress is a run event", R"({"type":"progress","progress":)" + kProgress + "}", std::nullopt});
  return cases;
}

std::vector<EventCase<TavrinAssistantRunStreamEvent>> runStreamCases() {
  using E = TavrinAssistantRunStreamEvent;
  namespace s = assistantstream;
  auto cases = sharedTurnCases<E>();
  cases.push_back(
      {"run start", R"({"type":"run_start","session":)" + kTurnSession + "}", E{s::RunStart{turnSession()}}});
  cases.push_back(
      {"progress", R"({"type":"progress","progress":)" + kProgress + "}", E{s::Progress{progress()}}});
  cases.push_back(
      {"progress with an unknown tool",
       R"({"type":"progress","progress":{"stage":"s","status":"t","elapsedMs":1,"toolName":"text"}})",
       std::nullopt});
  cases.push_back({"progress with a fractional time",
                   R"({"type":"progress","progress":{"stage":"s","status":"t","elapsedMs":1.5}})",
                   std::nullopt});
  cases.push_back(
      {"run start with a camel-case anchor",
       R"({"type":"run_start","session":{"id":"s","decision":"new","anchor":"focusedApp","title":"t"}})",
       std::nullopt});
  return cases;
}

std::vector<ErrorBodyCase> errorBodyCases() {
  return {
      {"ai rate limited",
       R"({"error":{"code":"rate_limited","message":"Too many requests.","reason":"rate_limit","requestId":"req-1"}})",
       TavrinAIErrorEnvelope{
           {C::rateLimited, "Too many requests.", {}, {}, "req-1", TavrinRateLimitReason::rateLimit}},
       TavrinGenericErrorEnvelope{{"Too many requests.", "rate_limited"}}, std::nullopt},
      {"ai unknown reason", R"({"error":{"code":"rate_limited","message":"m","reason":"quota"}})",
       TavrinAIErrorEnvelope{{C::rateLimited, "m", {}, {}, {}, {}}},
       TavrinGenericErrorEnvelope{{"m", "rate_limited"}}, std::nullopt},
      {"ai upper-case reason", R"({"error":{"code":"rate_limited","message":"m","reason":"RATE_LIMIT"}})",
       TavrinAIErrorEnvelope{{C::rateLimited, "m", {}, {}, {}, {}}},
       TavrinGenericErrorEnvelope{{"m", "rate_limited"}}, std::nullopt},
      {"ai full detail",
       R"({"error":{"code":"upstream_unavailable","message":"m","failureClass":"upstream_5xx","upstreamDetail":"503","requestId":null}})",
       TavrinAIErrorEnvelope{{C::upstreamUnavailable, "m", F::upstream5xx, "503", {}, {}}},
       TavrinGenericErrorEnvelope{{"m", "upstream_unavailable"}}, std::nullopt},
      {"ai unknown code", R"({"error":{"code":"teapot","message":"m"}})", std::nullopt,
       TavrinGenericErrorEnvelope{{"m", "teapot"}}, std::nullopt},
      {"ai unknown failure class",
       R"({"error":{"code":"upstream_unavailable","message":"m","failureClass":"upstream_3xx"}})",
       std::nullopt, TavrinGenericErrorEnvelope{{"m", "upstream_unavailable"}}, std::nullopt},
      {"ai numeric reason", R"({"error":{"code":"rate_limited","message":"m","reason":7}})", std::nullopt,
       TavrinGenericErrorEnvelope{{"m", "rate_limited"}}, std::nullopt},
      {"ai without message", R"({"error":{"code":"internal_error"}})", std::nullopt,
       TavrinGenericErrorEnvelope{{{}, "internal_error"}}, std::nullopt},
      {"ai without code", R"({"error":{"message":"m"}})", std::nullopt, TavrinGenericErrorEnvelope{{"m", {}}},
       std::nullopt},
      {"generic code only", R"({"error":{"code":"E409"}})", std::nullopt,
       TavrinGenericErrorEnvelope{{{}, "E409"}}, std::nullopt},
      {"generic empty detail", R"({"error":{}})", std::nullopt, TavrinGenericErrorEnvelope{}, std::nullopt},
      {"generic numeric code", R"({"error":{"message":"m","code":42}})", std::nullopt, std::nullopt,
       std::nullopt},
      {"http flat body",
       R"({"statusCode":429,"error":"Too Many Requests","message":"Slow down","path":"/v1/me"})",
       std::nullopt, std::nullopt, TavrinHTTPErrorEnvelope{429, "Too Many Requests", "Slow down", {}}},
      {"http with request id", R"({"requestId":"r-1","message":"m","error":"e","statusCode":400})",
       std::nullopt, std::nullopt, TavrinHTTPErrorEnvelope{400, "e", "m", "r-1"}},
      {"http without message", R"({"statusCode":400,"error":"e"})", std::nullopt, std::nullopt, std::nullopt},
      {"http textual status", R"({"statusCode":"400","error":"e","message":"m"})", std::nullopt, std::nullopt,
       std::nullopt},
      {"http fractional status", R"({"statusCode":400.5,"error":"e","message":"m"})", std::nullopt,
       std::nullopt, std::nullopt},
      {"only a message", R"({"message":"only a message"})", std::nullopt, std::nullopt, std::nullopt},
      {"empty object", "{}", std::nullopt, std::nullopt, std::nullopt},
      {"null detail", R"({"error":null})", std::nullopt, std::nullopt, std::nullopt},
      {"plain text", "Not Found", std::nullopt, std::nullopt, std::nullopt},
      {"empty body", "", std::nullopt, std::nullopt, std::nullopt},
  };
}

std::vector<std::string> allStreamDecodeInputs() {
  std::vector<std::string> inputs;
  for (const auto& c : askDraftStreamCases()) inputs.push_back(c.json);
  for (const auto& c : turnStreamCases()) inputs.push_back(c.json);
  for (const auto& c : runStreamCases()) inputs.push_back(c.json);
  for (const auto& c : errorBodyCases()) inputs.push_back(c.json);
  return inputs;
}

}  // namespace tavrin::backend::testing
