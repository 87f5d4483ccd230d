#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "formatting/FormattingTestSupport.h"
#include "formatting/TextNormalizer.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::formatting::TextNormalizer {
namespace {

using namespace std::chrono_literals;
using testsupport::CapturedRequest;
using testsupport::LoopbackHttpServer;
using testsupport::runTask;
using testsupport::ScriptedResponse;
using Loop = runtime::EventLoop;
using Handle = runtime::TaskHandle<>;

const std::string kLongText =
    "please send the revised budget to the finance team before friday so they can review the totals";

using testing::chatReply;

class TextNormalizerLoopbackTest : public ::testing::Test {
 protected:
  Result run(Request request) {
    return runTask<Result>([&](Loop&, Handle&) { return normalize(request); });
  }
  Request dictation(std::string text, float confidence = 0.5f,
                    cleanup::AppCategory category = cleanup::AppCategory::other) {
    Request request;
    request.text = std::move(text);
    request.llmPostProcessor = &fixture.processor;
    request.config = LLMPostProcessorConfig{
        server.url("/v1"), "sk-test-SECRET-4f9a", "llama-3.3-70b", 5.0, APIFormat::openAICompatible,
        "Bearer",          LLMProvider::groq};
    request.context = cleanup::DictationContext{};
    request.context->appCategory = category;
    request.confidence = confidence;
    request.deterministicFastPathV2Enabled = true;
    return request;
  }

  // The server outlives the client, whose closing connections let it stop at once.
  LoopbackHttpServer server;
  testing::ProcessorFixture fixture;
};

TEST_F(TextNormalizerLoopbackTest, EveryPathEndToEnd) {
  server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(chatReply("Formatted by the model.")));
  struct Case {
    std::string name;
    Request request;
    NormalizationPath path;
    std::optional<std::string> text;  // checked when given
    bool sent;
  };
  Request withoutConfig = dictation(kLongText);
  withoutConfig.config.reset();
  const Case cases[] = {
      {"empty after sanitising", dictation("[BLANK_AUDIO]"), NormalizationPath::sanitizedOnly, "", false},
      {"no configuration", withoutConfig, NormalizationPath::sanitizedOnly, kLongText, false},
      {"address only", dictation("jane@example.com"), NormalizationPath::guardBypass, "jane@example.com",
       false},
      {"trivial", dictation("sounds good", 0.97f, cleanup::AppCategory::chatPersonal),
       NormalizationPath::fastPathTrivial, std::nullopt, false},
      {"deterministic v2", dictation("thanks for the update", 0.97f, cleanup::AppCategory::email),
       NormalizationPath::fastPathDeterministicV2, std::nullopt, false},
      {"model", dictation(kLongText), NormalizationPath::llm, "Formatted by the model.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requests().size();
    const Result result = run(c.request);
    EXPECT_EQ(result.normalizationPath, c.path);
    if (c.text) {
      EXPECT_EQ(result.text, *c.text);
    }
    EXPECT_EQ(server.requests().size(), before + (c.sent ? 1 : 0));
  }
  const nlohmann::json body = nlohmann::json::parse(server.requests().back().body);
  EXPECT_EQ(body["messages"][1]["content"], "[TRANSCRIPT]" + kLongText + "[/TRANSCRIPT]");
}

TEST_F(TextNormalizerLoopbackTest, ModelFallbacksEndToEnd) {
  server.route("POST", "/v1/chat/completions",
               ScriptedResponse::withStatus(500, R"({"error":{"message":"Internal trouble"}})"));
  Result result = run(dictation(kLongText));
  EXPECT_EQ(result.normalizationPath, NormalizationPath::llmFallback);
  EXPECT_EQ(result.fallbackReason, "http_error");
  EXPECT_EQ(result.httpStatusCode, 500);
  EXPECT_EQ(result.llmErrorDetail, "Internal trouble");
  EXPECT_EQ(result.text, kLongText);

  server.route(
      "POST", "/v1/chat/completions",
      ScriptedResponse::withStatus(401, R"({"error":{"message":"Incorrect key sk-test-SECRET-4f9a"}})"));
  result = run(dictation(kLongText));
  EXPECT_EQ(result.llmErrorDetail, "Incorrect key <redacted>")
      << "the provider's echo of the key is not kept";

  server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(chatReply("late")).delayed(2s));
  Request slow = dictation(kLongText);
  slow.config->timeoutSeconds = 0.2;
  result = run(slow);
  EXPECT_EQ(result.fallbackReason, "timeout");
  EXPECT_GE(result.llmLatencyMs, 200);
  EXPECT_LT(result.llmLatencyMs, 1500);
  EXPECT_FALSE(result.llmUsed);
}

TEST_F(TextNormalizerLoopbackTest, LoadingLocalServerThenReady) {
  std::atomic<int> calls = 0;
  server.route("POST", "/v1/chat/completions", [&](const CapturedRequest&) {
    return ++calls < 3 ? ScriptedResponse::withStatus(503, R"({"error":{"message":"Loading model"}})")
                       : ScriptedResponse::ok(chatReply("Ready."));
  });
  Request local = dictation(kLongText);
  local.config->provider = LLMProvider::managedLocal;
  const Result result = run(local);
  EXPECT_EQ(result.normalizationPath, NormalizationPath::llm);
  EXPECT_EQ(result.text, "Ready.");
  EXPECT_EQ(calls, 3);
  EXPECT_GE(result.llmLatencyMs, 1200);
}

// Every file below `folder`, read whole.
std::vector<std::pair<std::filesystem::path, std::string>> filesBelow(const std::filesystem::path& folder) {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.emplace_back(entry.path(), text.str());
  }
  return files;
}

TEST_F(TextNormalizerLoopbackTest, NoKeyTextReachesTheLogOrAnyFile) {
  const std::string secret = "sk-test-SECRET-4f9a";
  foundation::CapturingLogSink journal;
  foundation::DiagnosticLog::Options options;
  options.logsDirectory = testsupport::processSandbox() / "key-check-logs";
  options.emitDiskLogs = true;
  options.unifiedLogSink = &journal;
  auto log = std::make_shared<foundation::DiagnosticLog>(options);
  fixture.storeVocabulary({{"Quorral", "the company"}});
  LLMPostProcessor processor{{fixture.settings, log, fixture.prompts, fixture.http}};
  LoopbackHttpServer elsewhere;
  elsewhere.route("POST", "/v1/chat/completions", ScriptedResponse::ok(chatReply("x")));
  const ScriptedResponse answers[] = {
      ScriptedResponse::ok(chatReply("Formatted.")),
      ScriptedResponse::withStatus(401, R"({"error":{"message":"bad key sk-...4f9a"}})"),
      ScriptedResponse::withStatus(307).header("Location", elsewhere.url("/v1/chat/completions")),
  };
  for (const ScriptedResponse& answer : answers) {
    server.route("POST", "/v1/chat/completions", answer);
    Request request = dictation(kLongText);
    request.llmPostProcessor = &processor;
    run(request);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  for (const auto& entry : log->recentEntries(200)) {
    EXPECT_EQ(entry.message.find(secret), std::string::npos);
    for (const auto& [key, value] : entry.metadata) EXPECT_EQ(value.find(secret), std::string::npos) << key;
  }
  for (const auto& entry : foundation::DiagnosticLog::shared()->recentEntries(200)) {
    for (const auto& [key, value] : entry.metadata) EXPECT_EQ(value.find(secret), std::string::npos) << key;
  }
  for (const auto& record : journal.records()) EXPECT_EQ(record.message.find(secret), std::string::npos);
  log.reset();  // flushes the files
  ASSERT_FALSE(filesBelow(*options.logsDirectory).empty());
  for (const auto& [path, contents] : filesBelow(testsupport::processSandbox())) {
    EXPECT_EQ(contents.find(secret), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace tavrin::formatting::TextNormalizer
