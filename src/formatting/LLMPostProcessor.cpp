#include "formatting/LLMPostProcessor.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "formatting/LLMWire.h"
#include "foundation/CredentialEcho.h"
#include "foundation/HttpError.h"
#include "foundation/JsonError.h"
#include "foundation/JsonWriter.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"
#include "runtime/Sleep.h"

namespace tavrin::formatting {
namespace {

using foundation::HttpError;
using foundation::Json;
using namespace std::chrono_literals;

constexpr int kMaxNetworkAttempts = 3;
constexpr std::chrono::milliseconds kRetryBaseDelay{200};

bool isTransient(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError& error) {
    if (error.kind() != foundation::HttpErrorKind::transport) return false;
    switch (error.transportFailure()) {
      case foundation::TransportFailure::cannotResolveHost:
      case foundation::TransportFailure::cannotConnect:
      case foundation::TransportFailure::connectionLost:
        return true;
      default:
        return false;
    }
  } catch (const LLMPostProcessor::Error& error) {
    return error.kind() == LLMPostProcessor::ErrorKind::badResponse && error.statusCode() == 429;
  } catch (...) {
    return false;
  }
}

bool isRetryableWithCompatibility(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const LLMPostProcessor::Error& error) {
    return error.kind() == LLMPostProcessor::ErrorKind::badResponse &&
           LLMPostProcessor::shouldRetryWithCompatibility(error.statusCode(), error.detail());
  } catch (...) {
    return false;
  }
}

// An absolute http or https address.
bool isUsableURL(std::string_view text) {
  const auto url = foundation::UrlComponents::parse(text);
  if (!url || !url->scheme || !url->host || url->host->empty()) return false;
  const std::string scheme = foundation::lowercased(*url->scheme);
  return scheme == "http" || scheme == "https";
}

// The failure of an exchange as the caller gets it. What the provider or a proxy on its way
// wrote (an error message, a redirect's address, the bytes of a reply that is not JSON) reaches
// it only through shownHostText: the key in any form, then bounded and escaped. The settings
// test, the stored last error and the log's error detail are all made of these texts.
[[noreturn]] void throwInShownWords(const std::exception_ptr& failure, const std::string& apiKey) {
  const std::string credentials[] = {apiKey};
  const auto shown = [&](std::string_view text) { return foundation::shownHostText(text, credentials); };
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError& error) {
    if (error.kind() == foundation::HttpErrorKind::redirectRefused)
      throw LLMPostProcessor::Error::badResponse(error.status(), shown(error.description()));
    if (error.kind() != foundation::HttpErrorKind::httpStatus) throw;
    std::optional<std::string> detail = LLMPostProcessor::errorMessage(error.body());
    if (detail) detail = shown(*detail);
    throw LLMPostProcessor::Error::badResponse(error.status(), std::move(detail));
  } catch (const foundation::JsonDecodingError& error) {
    throw foundation::JsonDecodingError(error.code(), error.path(), shown(error.detail()));
  }
}

std::string taggedBlock(const std::string& block, std::string_view tag) {
  return "<" + std::string{tag} + ">\n" + block + "\n</" + std::string{tag} + ">";
}

}  // namespace

// Everything one call sends, whatever the request style.
struct LLMPostProcessor::Exchange {
  Config config;
  std::string url;
  std::string systemPrompt;
  std::string userMessage;
  std::size_t characterCount = 0;
  std::optional<int> outputLimit;
};

LLMPostProcessor::Error LLMPostProcessor::Error::badResponse(int statusCode,
                                                             std::optional<std::string> detail) {
  Error error{ErrorKind::badResponse, "The formatting provider answered with HTTP status " +
                                          std::to_string(statusCode) + (detail ? ": " + *detail : "")};
  error.statusCode_ = statusCode;
  error.detail_ = std::move(detail);
  return error;
}

LLMPostProcessor::Error LLMPostProcessor::Error::outputTooLong(int limit, int actual,
                                                               std::optional<std::string> rawOutput) {
  Error error{ErrorKind::outputTooLong, "The formatted text has " + std::to_string(actual) +
                                            " characters, more than the limit of " + std::to_string(limit)};
  error.limit_ = limit;
  error.actual_ = actual;
  error.rawOutput_ = std::move(rawOutput);
  return error;
}

LLMPostProcessor::Error LLMPostProcessor::Error::emptyInput() {
  return Error{ErrorKind::emptyInput, "There is no text to format"};
}

LLMPostProcessor::Error LLMPostProcessor::Error::invalidURL() {
  return Error{ErrorKind::invalidURL, "The formatting provider's address is not a valid URL"};
}

LLMPostProcessor::Error LLMPostProcessor::Error::decodingError() {
  return Error{ErrorKind::decodingError, "The formatting provider's reply holds no usable text"};
}

LLMPostProcessor::Error LLMPostProcessor::Error::unencryptedURL() {
  return Error{ErrorKind::unencryptedURL,
               "Not sent: this plain http address would carry your API key and dictation unencrypted to "
               "another computer. Use an https address, or allow plain http for this server."};
}

LLMPostProcessor::LLMPostProcessor(Services services) : services_(std::move(services)) {}

runtime::Task<std::string> LLMPostProcessor::process(std::string transcript, Config config) const {
  const std::string text{foundation::trimmed(transcript)};
  if (text.empty()) throw Error::emptyInput();
  Exchange exchange;
  exchange.config = std::move(config);
  exchange.systemPrompt =
      buildDictationSystemPrompt(services_.settings, *services_.diagnosticLog, services_.prompts);
  exchange.userMessage = wrapTranscript(text);
  exchange.characterCount = foundation::graphemeCount(text);
  exchange.outputLimit =
      static_cast<int>(std::trunc(1.5 * static_cast<double>(exchange.characterCount))) + 30;
  auto running = run(std::move(exchange));
  co_return co_await running;
}

runtime::Task<std::string> LLMPostProcessor::processWithContext(
    std::string text, std::string selectedText, Config config,
    std::optional<cleanup::DictationContext> context) const {
  const std::string instruction{foundation::trimmed(text)};
  if (instruction.empty()) throw Error::emptyInput();
  std::string message = taggedBlock(selectedText, "SELECTED_TEXT");
  if (context) {
    message += "\n\n" +
               taggedBlock("Application: " + std::string{cleanup::promptLabel(context->appCategory)} + "\n" +
                               std::string{cleanup::DictationContext::promptHint(context->appCategory)},
                           "APP_CONTEXT");
    if (context->fieldText && !context->fieldText->empty()) {
      message += "\n\n" + taggedBlock(*context->fieldText, "FIELD_CONTEXT");
    }
  }
  Exchange exchange;
  exchange.config = std::move(config);
  exchange.systemPrompt = services_.prompts.commandRewrite();
  exchange.userMessage = message + "\n\n" + wrapTranscript(instruction);
  // The reply rewrites the selection, so the budget counts it with the instruction.
  exchange.characterCount = foundation::graphemeCount(instruction) + foundation::graphemeCount(selectedText);
  auto running = run(std::move(exchange));
  co_return co_await running;
}

runtime::Task<std::string> LLMPostProcessor::run(Exchange exchange) const {
  const bool anthropic = exchange.config.apiFormat == APIFormat::anthropic;
  exchange.url = exchange.config.baseURL + (anthropic ? "/messages" : "/chat/completions");
  if (!isUsableURL(exchange.url)) throw Error::invalidURL();
  if (foundation::isUnencryptedRemoteURL(exchange.url) && !exchange.config.plainHTTPAllowed)
    throw Error::unencryptedURL();
  if (anthropic) {
    auto sending = sendWithRetry(exchange, false);
    co_return co_await sending;
  }
  const bool reasoningStyle = isReasoningModel(exchange.config.modelName);
  std::exception_ptr failure;
  try {
    auto sending = sendWithRetry(exchange, reasoningStyle);
    co_return co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!isRetryableWithCompatibility(failure)) std::rethrow_exception(failure);
  auto retrying = sendWithRetry(exchange, !reasoningStyle);
  co_return co_await retrying;
}

runtime::Task<std::string> LLMPostProcessor::sendWithRetry(const Exchange& exchange,
                                                           bool reasoningStyle) const {
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      auto sending = send(exchange, reasoningStyle);
      co_return co_await sending;
    } catch (...) {
      failure = std::current_exception();
    }
    if (attempt >= kMaxNetworkAttempts || !isTransient(failure)) std::rethrow_exception(failure);
    try {
      co_await runtime::sleep(kRetryBaseDelay * attempt);
    } catch (const runtime::CancellationError&) {
      // The next send ends at once with the transfer's own cancellation.
    }
  }
}

runtime::Task<std::string> LLMPostProcessor::send(const Exchange& exchange, bool reasoningStyle) const {
  const Config& config = exchange.config;
  const bool anthropic = config.apiFormat == APIFormat::anthropic;
  foundation::HttpRequest request;
  request.method = "POST";
  request.url = exchange.url;
  request.timeout = std::chrono::milliseconds{std::llround(config.timeoutSeconds * 1000.0)} + 1s;
  // A key is meant for the provider's own host: a redirect is refused with an error that
  // names its location (an http:// address configured for an https:// endpoint shows what to change).
  request.redirects = foundation::RedirectPolicy::never;
  const Json body = anthropic ? wire::anthropicRequestBody(config, exchange.systemPrompt,
                                                           exchange.userMessage, exchange.characterCount)
                              : wire::openAIRequestBody(config, exchange.systemPrompt, exchange.userMessage,
                                                        exchange.characterCount, reasoningStyle);
  if (anthropic) {
    request.setHeader("x-api-key", config.apiKey);
    request.setHeader("anthropic-version", "2023-06-01");
  } else if (!config.apiKey.empty()) {
    request.setHeader("Authorization", config.authHeaderPrefix + " " + config.apiKey);
  }
  request.setJsonBody(foundation::writeJson(body));

  Json reply;
  try {
    auto sending = services_.http.send(std::move(request));
    const foundation::HttpResponse response = co_await sending;
    reply = foundation::parseJson(response.body);
  } catch (...) {
    throwInShownWords(std::current_exception(), config.apiKey);
  }
  if (!reply.is_object()) throw Error::decodingError();
  const std::optional<std::string> text =
      anthropic ? wire::anthropicReplyText(reply) : wire::openAIReplyText(reply);
  if (!text) throw Error::decodingError();
  std::string cleaned = cleanResponse(*text);
  if (exchange.outputLimit) {
    const int actual = static_cast<int>(foundation::graphemeCount(cleaned));
    if (actual > *exchange.outputLimit)
      throw Error::outputTooLong(*exchange.outputLimit, actual, std::move(cleaned));
  }
  co_return cleaned;
}

}  // namespace tavrin::formatting
