#pragma once
// Formats one transcript with one request to a language-model endpoint: the OpenAI-compatible
// chat-completions interface or the Anthropic messages interface. Builds the system prompt
// and user message, retries transient network failures and rejected request parameters,
// cleans the reply and bounds its length. Keeps no state between calls: any number of calls
// may run at once, from any task; cancelling the calling task aborts the request.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/DictationContext.h"
#include "cleanup/PromptLoader.h"
#include "formatting/LLMProviderTable.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/HttpClient.h"
#include "foundation/UserDefaults.h"
#include "library/CustomVocabulary.h"
#include "runtime/Task.h"

namespace tavrin::formatting {

// One request configuration: endpoint, key, model, time-out, wire format and provider.
struct LLMPostProcessorConfig {
  std::string baseURL;
  std::string apiKey;
  std::string modelName;
  double timeoutSeconds = 0;
  APIFormat apiFormat = APIFormat::openAICompatible;
  std::string authHeaderPrefix;
  std::optional<LLMProvider> provider;
  // The user agreed to send to this plain http address on another computer; without that a
  // request there is refused before anything is sent.
  bool plainHTTPAllowed = false;

  bool operator==(const LLMPostProcessorConfig&) const = default;
};

// What the text normaliser needs of a language-model client; tests put a fake in its place.
class LLMPostProcessing {
 public:
  virtual ~LLMPostProcessing() = default;
  virtual runtime::Task<std::string> process(std::string transcript, LLMPostProcessorConfig config) const = 0;
  virtual runtime::Task<std::string> processWithContext(
      std::string text, std::string selectedText, LLMPostProcessorConfig config,
      std::optional<cleanup::DictationContext> context) const = 0;
};

class LLMPostProcessor final : public LLMPostProcessing {
 public:
  using Config = LLMPostProcessorConfig;

  enum class ErrorKind { badResponse, outputTooLong, emptyInput, invalidURL, decodingError, unencryptedURL };

  class Error : public std::runtime_error {
   public:
    static Error badResponse(int statusCode, std::optional<std::string> detail);
    static Error outputTooLong(int limit, int actual, std::optional<std::string> rawOutput);
    static Error emptyInput();
    static Error invalidURL();
    static Error decodingError();
    static Error unencryptedURL();

    ErrorKind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    const std::optional<std::string>& detail() const { return detail_; }
    int limit() const { return limit_; }
    int actual() const { return actual_; }
    const std::optional<std::string>& rawOutput() const { return rawOutput_; }

   private:
    Error(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    ErrorKind kind_;
    int statusCode_ = 0;
    std::optional<std::string> detail_;
    int limit_ = 0;
    int actual_ = 0;
    std::optional<std::string> rawOutput_;
  };

  struct Services {
    // The user defaults (writing instructions, the dictionary switch) and the custom
    // vocabulary kept there, read afresh for every prompt.
    library::CustomVocabulary::Context settings;
    std::shared_ptr<foundation::DiagnosticLog> diagnosticLog;
    const cleanup::PromptLoader& prompts;
    foundation::HttpClient& http;
  };

  explicit LLMPostProcessor(Services services);

  // The formatted transcript. Throws Error (unencryptedURL, before sending anything, for a plain
  // http address on another computer the user has not allowed), foundation::HttpError (transport, time-out,
  // cancellation) or foundation::JsonDecodingError (a reply that is not JSON). What the provider
  // wrote reaches these errors' texts bounded and escaped, without the key in any form.
  runtime::Task<std::string> process(std::string transcript, Config config) const override;
  // Rewrites `selectedText` by the spoken instruction `text` with the command-rewrite prompt;
  // the selection, the application and the field text travel as tagged blocks. The reply has
  // no length limit.
  runtime::Task<std::string> processWithContext(
      std::string text, std::string selectedText, Config config,
      std::optional<cleanup::DictationContext> context) const override;

  // The system prompt of every dictation request: base prompt, the user's writing
  // instructions and the custom vocabulary.
  static std::string buildDictationSystemPrompt(const library::CustomVocabulary::Context& settings,
                                                foundation::DiagnosticLog& log,
                                                const cleanup::PromptLoader& prompts);
  // "[TRANSCRIPT]" + the trimmed text + "[/TRANSCRIPT]".
  static std::string wrapTranscript(std::string_view transcript);
  // The provider's error message in an error reply body, or none.
  static std::optional<std::string> errorMessage(std::string_view body);

  // Request rules by model, endpoint and provider.
  static bool isReasoningModel(std::string_view modelName);
  static bool isLocalEndpoint(std::string_view baseURL);
  static bool supportsReasoningEffortNone(std::optional<LLMProvider> provider, std::string_view modelName);
  static bool hidesReasoningOutput(std::optional<LLMProvider> provider, std::string_view modelName);
  static bool shouldRetryWithCompatibility(int statusCode, const std::optional<std::string>& detail);
  // Removes reasoning blocks, echoed prompt blocks and leading quote markers; throws
  // decodingError when nothing is left.
  static std::string cleanResponse(std::string_view reply);

 private:
  struct Exchange;
  runtime::Task<std::string> send(const Exchange& exchange, bool reasoningStyle) const;
  runtime::Task<std::string> sendWithRetry(const Exchange& exchange, bool reasoningStyle) const;
  runtime::Task<std::string> run(Exchange exchange) const;

  Services services_;
};

}  // namespace tavrin::formatting
