// The cloud formatting road of a dictation: whether the backend's formatting service may be
// asked, the request with one retry after a rejected token, the check that the reply kept the
// protected spans, and the text and notice each outcome hands back to the completion tail.
// Whatever happens the dictation is inserted; no error leaves this road.
#include "app/formatting/Formatting.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "app/state/CloudNotices.h"
#include "ask/AskDraftRequestBuilder.h"
#include "backend/TavrinAPIError.h"
#include "backend/TavrinCloudClient.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

namespace {

using CloudMetadata = foundation::DiagnosticLog::Metadata;
using NormalizerResult = formatting::TextNormalizer::Result;

bool settledByCloudFastPath(const NormalizerResult& result) {
  using Path = formatting::TextNormalizer::NormalizationPath;
  return result.normalizationPath == Path::guardBypass || result.normalizationPath == Path::fastPathTrivial ||
         result.normalizationPath == Path::fastPathDeterministicV2;
}

std::string cloudLength(std::string_view text) { return std::to_string(foundation::graphemeCount(text)); }

// The keys every event of the road starts with.
CloudMetadata cloudEventKeys(const PipelineRun& run, std::string_view output) {
  return {{"rawTranscript", run.rawTranscript},
          {"rawTranscriptLength", cloudLength(run.rawTranscript)},
          {"outputLength", cloudLength(output)}};
}

template <class Enum>
std::string cloudWireOrNil(const std::optional<Enum>& value) {
  return value ? std::string(foundation::wireValue(*value)) : std::string("nil");
}

PipelineOutput localCloudFallback(const NormalizerResult& result, std::optional<PillErrorState> notice) {
  return PipelineOutput{cleanup::StyledText(result.text, result.italicSpans), result, result.normalizationMs,
                        std::move(notice), std::nullopt};
}

PillErrorState cloudFallbackReconnectNotice() {
  return cloudFormattingFallbackNotice(backend::TavrinAPIError::notConfigured());
}

PillErrorState cloudFallbackUnreachableNotice() {
  return cloudFormattingFallbackNotice(backend::TavrinAPIError::transport("unreachable"));
}

// A failed request: its event, the failure streak (a rate limit is not counted) and the notice.
PipelineOutput cloudRequestFailed(DictationPipeline& app, const PipelineRun& run,
                                  const NormalizerResult& result, const std::exception_ptr& failure) {
  auto metadata = cloudEventKeys(run, result.text);
  std::optional<backend::TavrinAPIError> apiError;
  try {
    std::rethrow_exception(failure);
  } catch (const backend::TavrinAPIException& exception) {
    apiError = exception.error();
  } catch (...) {
  }
  metadata["error"] = apiError ? apiError->errorDescription() : pipelineErrorDescription(failure);
  if (apiError) {
    metadata["cloudErrorCode"] = cloudWireOrNil(apiError->cloudErrorCode());
    metadata["rateLimitReason"] = cloudWireOrNil(apiError->rateLimitReason());
  }
  metadata["managedCloud"] = "true";
  app.log().warning("llm.postprocess.cloud_fallback",
                    "Managed cloud formatting failed; inserting local dictation text", "app",
                    app.captureDiagnosticsMetadata(std::move(metadata), run.intent));
  if (apiError && apiError->isRateLimited()) return localCloudFallback(result, std::nullopt);
  app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::formatting);
  return localCloudFallback(
      result, apiError ? cloudFormattingFallbackNotice(*apiError) : cloudFallbackUnreachableNotice());
}

}  // namespace

backend::TavrinCloudFormattingRequest DictationPipeline::makeCloudFormattingRequest(std::string text) const {
  backend::TavrinCloudFormattingRequest request;
  request.transcript = std::move(text);
  request.vocabulary =
      ask::askVocabulary(neighbours_.dictionaryBoostingEnabled(), neighbours_.dictationVocabularyEntries());
  return request;
}

runtime::Task<backend::TavrinCloudFormattingResponse> DictationPipeline::requestManagedCloudFormatting(
    std::string text) {
  auto client = neighbours_.tavrinCloudClient();
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  auto response = std::make_shared<std::optional<backend::TavrinCloudFormattingResponse>>();
  // The body is made for each attempt, so a retry reads the vocabulary again.
  std::function<runtime::Task<>(std::string)> send = [this, client, text,
                                                      response](std::string token) -> runtime::Task<> {
    auto exchange = client->formatTranscript(makeCloudFormattingRequest(text), std::move(token));
    *response = co_await exchange;
  };
  auto run = neighbours_.performWithAuthRetry("managed_cloud_formatting", true, send);
  co_await run;
  // The model's reply goes into the user's field: no controls or direction overrides.
  (*response)->text = foundation::withoutUnsafeControls((*response)->text);
  co_return std::move(**response);
}

runtime::Task<PipelineOutput> DictationPipeline::formatThroughCloud(PipelineRun& run,
                                                                    CloudFormattingReadiness readiness,
                                                                    NormalizerResult result,
                                                                    std::string sanitizedTranscript) {
  auto& app = *this;
  const auto forgetContext = [this, &run] {
    if (isCurrent(run)) neighbours_.forgetDictationContext();
  };
  if (settledByCloudFastPath(result)) {
    forgetContext();
    auto metadata = cloudEventKeys(run, result.text);
    metadata["managedCloud"] = "false";
    metadata["managedCloudSkipped"] = "true";
    metadata = app.captureDiagnosticsMetadata(std::move(metadata), run.intent);
    for (const auto& [key, value] : normalizationDiagnosticsMetadata(result)) metadata[key] = value;
    app.log().info("llm.postprocess.fastpath", "Managed cloud formatting skipped by deterministic fast path",
                   "app", metadata);
    co_return localCloudFallback(result, std::nullopt);
  }
  if (const auto reason = cloudFormattingReadinessReason(readiness)) {
    forgetContext();
    auto metadata = cloudEventKeys(run, result.text);
    metadata["reason"] = std::string(*reason);
    metadata["managedCloud"] = "true";
    app.log().warning("llm.postprocess.cloud_fallback",
                      "Managed cloud formatting unavailable at post-capture; inserting local dictation text",
                      "app", app.captureDiagnosticsMetadata(std::move(metadata), run.intent));
    app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::formatting);
    co_return localCloudFallback(result, readiness == CloudFormattingReadiness::offline
                                             ? cloudFallbackUnreachableNotice()
                                             : cloudFallbackReconnectNotice());
  }

  const auto startedAt = app.mainExecutor().clock().monotonicNow();
  std::optional<backend::TavrinCloudFormattingResponse> response;
  std::exception_ptr failure;
  try {
    auto request = app.requestManagedCloudFormatting(result.llmInputText.value_or(sanitizedTranscript));
    response = co_await request;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  forgetContext();
  if (failure) co_return cloudRequestFailed(app, run, result, failure);

  const double latencyMs =
      std::chrono::duration<double, std::milli>(app.mainExecutor().clock().monotonicNow() - startedAt)
          .count();
  std::optional<cleanup::StyledText> restored;
  if (result.llmFormattingContext)
    restored = formatting::TextNormalizer::applyGuardPlan(response->text,
                                                          result.llmFormattingContext->structuredGuard);
  if (!restored) {
    auto metadata = cloudEventKeys(run, result.text);
    metadata["managedCloud"] = "true";
    metadata["fallbackReason"] = "protected_placeholder_mutation";
    app.log().warning(
        "llm.postprocess.cloud_fallback",
        "Managed cloud formatting mutated protected placeholders; inserting local dictation text", "app",
        app.captureDiagnosticsMetadata(std::move(metadata), run.intent));
    app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::formatting);
    co_return localCloudFallback(result, cloudFallbackReconnectNotice());
  }
  app.formatting().recordFormattingFailure(true, Formatting::FormattingFailureKind::formatting);
  CloudMetadata metadata{{"llmLatencyMs", pipelineNumberText("%.0f", latencyMs)}};
  for (const auto& [key, value] : cloudEventKeys(run, restored->text)) metadata[key] = value;
  metadata["managedCloud"] = "true";
  app.log().info("llm.postprocess.success", "Managed cloud formatting applied", "app",
                 app.captureDiagnosticsMetadata(std::move(metadata), run.intent));
  co_return PipelineOutput{cleanup::StyledText(std::move(restored->text), {}), std::nullopt, latencyMs,
                           std::nullopt, std::nullopt};
}

}  // namespace tavrin::app
