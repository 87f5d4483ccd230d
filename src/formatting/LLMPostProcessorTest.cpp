#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "formatting/FormattingTestSupport.h"
#include "formatting/ProviderStoreTestSupport.h"
#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::formatting {
namespace {

using namespace std::chrono_literals;
using foundation::HttpError;
using foundation::HttpErrorKind;
using testsupport::CapturedRequest;
using testsupport::LoopbackHttpServer;
using testsupport::runTask;
using testsupport::ScriptedResponse;
using Loop = runtime::EventLoop;
using Handle = runtime::TaskHandle<>;
using PlainJson = nlohmann::json;
using Config = LLMPostProcessor::Config;

const std::string kChatReply = R"({"choices":[{"message":{"role":"assistant","content":"Hello world."}}]})";
const std::string kMessagesReply = R"({"content":[{"type":"text","text":"Hello world."}]})";

Config configFor(LLMProvider provider, std::string baseURL, std::string model, std::string key) {
  return Config{std::move(baseURL),
                std::move(key),
                std::move(model),
                5.0,
                apiFormat(provider),
                std::string{authHeaderPrefix(provider)},
                provider};
}

class LLMPostProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(kChatReply));
    server.route("POST", "/v1/messages", ScriptedResponse::ok(kMessagesReply));
  }

  Config config(LLMProvider provider, std::string model, std::string key = "key-123") {
    return configFor(provider, server.url("/v1"), std::move(model), std::move(key));
  }

  std::string process(const std::string& transcript, const Config& config) {
    return process(transcript, config, fixture.processor);
  }
  std::string process(const std::string& transcript, const Config& config, LLMPostProcessor& processor) {
    return runTask<std::string>([&](Loop&, Handle&) { return processor.process(transcript, config); });
  }

  // The error `process` throws, or a failure when it throws none.
  template <class E>
  E failure(const std::string& transcript, const Config& config) {
    return failure<E>(transcript, config, fixture.processor);
  }
  template <class E>
  E failure(const std::string& transcript, const Config& config, LLMPostProcessor& processor) {
    try {
      process(transcript, config, processor);
    } catch (const E& error) {
      return error;
    }
    throw std::runtime_error("process threw nothing of the expected type");
  }

  std::vector<PlainJson> sentBodies() {
    std::vector<PlainJson> bodies;
    for (const CapturedRequest& request : server.requests()) bodies.push_back(PlainJson::parse(request.body));
    return bodies;
  }

  // The server outlives the client, whose closing connections let it stop at once.
  LoopbackHttpServer server;
  testing::ProcessorFixture fixture;
  // Names of other computers, which this client's own resolver answers with the loopback
  // server's address (and with this computer for the default port), so nothing a fault
  // sends can leave this computer.
  static inline const std::string kRemoteHost = "gpu-box.test";
  static inline const std::string kLookalikeHost = "127.0.0.1.gpu-box.test";
  foundation::HttpClient remoteHttp{
      {},
      {kRemoteHost + ":" + std::to_string(server.port()) + ":127.0.0.1",
       kLookalikeHost + ":" + std::to_string(server.port()) + ":127.0.0.1", kRemoteHost + ":80:127.0.0.1"}};
  LLMPostProcessor remoteProcessor{{fixture.settings, fixture.log, fixture.prompts, remoteHttp}};
};

PlainJson plainStyle(const std::string& model, bool assistantPrefill) {
  PlainJson body{{"model", model},
                 {"max_tokens", 256},
                 {"temperature", 0},
                 {"messages",
                  {{{"role", "system"}, {"content", "BASE PROMPT"}},
                   {{"role", "user"}, {"content", "[TRANSCRIPT]hello world[/TRANSCRIPT]"}}}}};
  if (assistantPrefill) {
    body["messages"].push_back({{"role", "assistant"}, {"content", ""}});
  } else {
    body["reasoning_effort"] = "none";
  }
  return body;
}

PlainJson reasoningStyle(const std::string& model, bool hidden) {
  PlainJson body{{"model", model},
                 {"max_completion_tokens", 1024},
                 {"reasoning_effort", "low"},
                 {"messages",
                  {{{"role", "system"}, {"content", "BASE PROMPT"}},
                   {{"role", "user"}, {"content", "[TRANSCRIPT]hello world[/TRANSCRIPT]"}}}}};
  if (hidden) body["reasoning_format"] = "hidden";
  return body;
}

TEST_F(LLMPostProcessorTest, RequestOnTheWirePerProvider) {
  struct Case {
    LLMProvider provider;
    std::string model;
    PlainJson body;
  };
  PlainJson gemma = plainStyle("gemma3:4b", false);
  gemma["chat_template_kwargs"] = {{"enable_thinking", false}};
  std::vector<Case> cases = {
      {LLMProvider::groq, "llama-3.3-70b-versatile", plainStyle("llama-3.3-70b-versatile", true)},
      {LLMProvider::groq, "qwen-qwq-32b", reasoningStyle("qwen-qwq-32b", true)},
      {LLMProvider::groq, "openai/gpt-oss-20b", reasoningStyle("openai/gpt-oss-20b", false)},
      {LLMProvider::openai, "o3-mini", reasoningStyle("o3-mini", false)},
      {LLMProvider::google, "gemini-2.5-flash", plainStyle("gemini-2.5-flash", false)},
      {LLMProvider::google, "gemini-2.0-flash", plainStyle("gemini-2.0-flash", true)},
      {LLMProvider::ollama, "gemma3:4b", gemma},
      {LLMProvider::managedLocal, "v13_1-qwen3-4b-q4", plainStyle("v13_1-qwen3-4b-q4", false)},
      {LLMProvider::anthropic, "claude-haiku-4-5-20251001",
       PlainJson{{"model", "claude-haiku-4-5-20251001"},
                 {"system", "BASE PROMPT"},
                 {"messages",
                  {{{"role", "user"}, {"content", "[TRANSCRIPT]hello world[/TRANSCRIPT]"}},
                   {{"role", "assistant"}, {"content", ""}}}},
                 {"temperature", 0},
                 {"max_tokens", 256}}},
  };
  for (LLMProvider provider : kAllProviders) {
    const bool covered =
        std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.provider == provider; });
    if (!covered) cases.push_back({provider, "model-x", plainStyle("model-x", true)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{cleanup::rawValue(c.provider)} + " " + c.model);
    const std::size_t before = server.requests().size();
    EXPECT_EQ(process("  hello world\n", config(c.provider, c.model)), "Hello world.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const CapturedRequest& sent = requests.back();
    const bool anthropic = c.provider == LLMProvider::anthropic;
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, anthropic ? "/v1/messages" : "/v1/chat/completions");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    if (anthropic) {
      EXPECT_EQ(sent.header("x-api-key"), "key-123");
      EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
      EXPECT_EQ(sent.header("Authorization"), std::nullopt);
    } else {
      const std::string scheme = c.provider == LLMProvider::baseten ? "Api-Key" : "Bearer";
      EXPECT_EQ(sent.header("Authorization"), scheme + " key-123");
      EXPECT_EQ(sent.header("x-api-key"), std::nullopt);
    }
    EXPECT_EQ(PlainJson::parse(sent.body), c.body);
  }
}

TEST_F(LLMPostProcessorTest, AKeySavedWithALineBreakSendsOneCleanAuthorization) {
  testing::StoreFixture stores;
  LLMProviderStore store = stores.make();
  store.saveAPIKey(LLMProvider::openai, "key-123\n");
  LLMProviderStore::ProviderConfig openai;
  openai.baseURL = server.url("/v1");
  openai.selectedModel = "gpt-4o-mini";
  store.setConfigs({{LLMProvider::openai, openai}});
  store.setActiveProvider(LLMProvider::openai);
  const std::optional<Config> active = store.activeProcessorConfig(5);
  ASSERT_TRUE(active);
  EXPECT_EQ(process("hello world", *active), "Hello world.");
  const std::vector<CapturedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const CapturedRequest& sent = requests.front();
  EXPECT_EQ(std::count_if(
                sent.headers.begin(), sent.headers.end(),
                [](const auto& field) { return foundation::headerNamesEqual(field.first, "Authorization"); }),
            1);
  EXPECT_EQ(sent.header("Authorization"), "Bearer key-123");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(PlainJson::parse(sent.body)["model"], "gpt-4o-mini");
}

TEST_F(LLMPostProcessorTest, AKeyThatWouldBreakTheHeadersIsRefusedBeforeSending) {
  for (const std::string& key :
       {std::string{"key-123\r\nX-Injected: yes"}, std::string{"key-123\n"}, std::string{"key\0-123", 8}}) {
    for (LLMProvider provider : {LLMProvider::openai, LLMProvider::anthropic}) {
      const HttpError error = failure<HttpError>("hello world", config(provider, "m", key));
      EXPECT_EQ(error.kind(), HttpErrorKind::invalidHeader);
      EXPECT_EQ(error.description(),
                "A request header holds a line break or a NUL character; check the API key for stray "
                "characters.");
      EXPECT_EQ(std::string_view{error.what()}.find("key-123"), std::string_view::npos) << error.what();
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LLMPostProcessorTest, EmptyKeySendsNoAuthorization) {
  process("hello world", config(LLMProvider::ollama, "llama3", ""));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST_F(LLMPostProcessorTest, BaseURLIsJoinedAsWritten) {
  server.route("POST", "/v1//chat/completions", ScriptedResponse::ok(kChatReply));
  Config slash = config(LLMProvider::openai, "gpt-4o-mini");
  slash.baseURL += "/";
  EXPECT_EQ(process("hello world", slash), "Hello world.");
  EXPECT_EQ(server.requests().back().path, "/v1//chat/completions");
}

TEST_F(LLMPostProcessorTest, NothingIsSentForEmptyInputOrABadAddress) {
  fixture.storeVocabulary({{"Kubernetes", std::nullopt}});
  EXPECT_EQ(failure<LLMPostProcessor::Error>(" \n ", config(LLMProvider::openai, "m")).kind(),
            LLMPostProcessor::ErrorKind::emptyInput);
  for (const auto& entry : fixture.log->recentEntries(50))
    EXPECT_NE(entry.eventCode, "llm.vocabulary.injected");
  Config custom = config(LLMProvider::custom, "m");
  // The address without a scheme names another computer that the test's resolver puts here.
  for (std::string url : {std::string(), kRemoteHost + "/v1", std::string("ftp://127.0.0.1/v1")}) {
    custom.baseURL = url;
    EXPECT_EQ(failure<LLMPostProcessor::Error>("hello", custom, remoteProcessor).kind(),
              LLMPostProcessor::ErrorKind::invalidURL)
        << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

// Plain http to another computer would carry the key and the dictation in clear: refused
// before anything is sent until the user allows it. A server on this computer needs no word.
// The other computers' names lead to the loopback server, so a broken refusal shows there.
TEST_F(LLMPostProcessorTest, PlainHttpToAnotherComputerIsRefusedBeforeSending) {
  const std::string port = std::to_string(server.port());
  Config remote = config(LLMProvider::custom, "m");
  for (const std::string& host : {kRemoteHost, kLookalikeHost}) {
    remote.baseURL = "http://" + host + ":" + port + "/v1";
    const auto refused = failure<LLMPostProcessor::Error>("hello world", remote, remoteProcessor);
    EXPECT_EQ(refused.kind(), LLMPostProcessor::ErrorKind::unencryptedURL) << remote.baseURL;
    EXPECT_NE(std::string(refused.what()).find("unencrypted"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
  remote.plainHTTPAllowed = true;
  EXPECT_EQ(process("hello world", remote, remoteProcessor), "Hello world.") << "the names lead here";
  EXPECT_EQ(server.requests().size(), 1u);
  Config local = config(LLMProvider::custom, "m");
  EXPECT_EQ(process("hello world", local), "Hello world.");
  local.baseURL = "http://localhost:" + std::to_string(server.port()) + "/v1";
  EXPECT_EQ(process("hello world", local), "Hello world.");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(LLMPostProcessorTest, RateLimitIsRetriedThreeTimesInAll) {
  server.route("POST", "/v1/chat/completions",
               ScriptedResponse::withStatus(429, R"({"error":{"message":"Slow down"}})"));
  const auto error = failure<LLMPostProcessor::Error>("hello world", config(LLMProvider::groq, "llama"));
  EXPECT_EQ(error.kind(), LLMPostProcessor::ErrorKind::badResponse);
  EXPECT_EQ(error.statusCode(), 429);
  EXPECT_EQ(error.detail(), "Slow down");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(LLMPostProcessorTest, RateLimitThenSuccess) {
  std::atomic<int> calls = 0;
  server.route("POST", "/v1/chat/completions", [&](const CapturedRequest&) {
    return ++calls < 3 ? ScriptedResponse::withStatus(429) : ScriptedResponse::ok(kChatReply);
  });
  EXPECT_EQ(process("hello world", config(LLMProvider::groq, "llama")), "Hello world.");
  EXPECT_EQ(calls, 3);
}

TEST_F(LLMPostProcessorTest, RejectedParameterIsRetriedOnceInTheOtherStyle) {
  std::atomic<int> calls = 0;
  server.route("POST", "/v1/chat/completions", [&](const CapturedRequest&) {
    return ++calls == 1 ? ScriptedResponse::withStatus(
                              400, R"({"error":{"message":"Unsupported parameter: 'temperature'"}})")
                        : ScriptedResponse::ok(kChatReply);
  });
  EXPECT_EQ(process("hello world", config(LLMProvider::openai, "gpt-4o-mini")), "Hello world.");
  const auto bodies = sentBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], plainStyle("gpt-4o-mini", true));
  EXPECT_EQ(bodies[1], reasoningStyle("gpt-4o-mini", false));
}

TEST_F(LLMPostProcessorTest, SecondStyleFailureIsFinal) {
  server.route("POST", "/v1/chat/completions",
               ScriptedResponse::withStatus(422, R"({"message":"reasoning_effort is not supported"})"));
  const auto error = failure<LLMPostProcessor::Error>("hello world", config(LLMProvider::openai, "o3-mini"));
  EXPECT_EQ(error.statusCode(), 422);
  const auto bodies = sentBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], reasoningStyle("o3-mini", false));
  EXPECT_EQ(bodies[1], plainStyle("o3-mini", true));
}

TEST_F(LLMPostProcessorTest, ServerErrorsAreNotRetried) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> detail;
  };
  const Case cases[] = {
      {500, R"({"error":{"message":"Internal trouble"}})", "Internal trouble"},
      {503, R"({"error":{"message":"Loading model"}})", "Loading model"},
      {502, "<html>bad gateway</html>", std::nullopt},
      {401, R"({"error":"invalid key"})", std::nullopt},
  };
  for (const Case& c : cases) {
    server.route("POST", "/v1/chat/completions", ScriptedResponse::withStatus(c.status, c.body));
    const std::size_t before = server.requests().size();
    const auto error = failure<LLMPostProcessor::Error>("hello world", config(LLMProvider::groq, "llama"));
    EXPECT_EQ(error.statusCode(), c.status);
    EXPECT_EQ(error.detail(), c.detail);
    EXPECT_EQ(server.requests().size(), before + 1);
  }
}

TEST_F(LLMPostProcessorTest, UnusableReplies) {
  struct Case {
    ScriptedResponse response;
    bool jsonError;
  };
  std::vector<Case> cases;
  cases.push_back({ScriptedResponse::ok(R"({"choices":[]})"), false});
  cases.push_back(
      {ScriptedResponse::ok(R"({"choices":[{"message":{"content":"<think>x</think>"}}]})"), false});
  cases.push_back({ScriptedResponse::ok(R"(["not an object"])"), false});
  cases.push_back({ScriptedResponse::ok().streamed({R"({"choices":[{"mess)"}), true});
  cases.push_back({ScriptedResponse::ok("plain text"), true});
  for (Case& c : cases) {
    server.route("POST", "/v1/chat/completions", c.response);
    if (c.jsonError) {
      EXPECT_NO_THROW(
          failure<foundation::JsonDecodingError>("hello world", config(LLMProvider::groq, "llama")));
    } else {
      EXPECT_EQ(failure<LLMPostProcessor::Error>("hello world", config(LLMProvider::groq, "llama")).kind(),
                LLMPostProcessor::ErrorKind::decodingError);
    }
  }
}

TEST_F(LLMPostProcessorTest, OutputLimitCountsCharacters) {
  const std::string transcript(100, 'a');
  const auto replyOf = [](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += "\u00e9";  // two bytes, one character
    return PlainJson{{"choices", {{{"message", {{"content", text}}}}}}}.dump();
  };
  server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(replyOf(180)));
  EXPECT_EQ(foundation::graphemeCount(process(transcript, config(LLMProvider::groq, "llama"))), 180u);
  server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(replyOf(181)));
  const auto error = failure<LLMPostProcessor::Error>(transcript, config(LLMProvider::groq, "llama"));
  EXPECT_EQ(error.kind(), LLMPostProcessor::ErrorKind::outputTooLong);
  EXPECT_EQ(error.limit(), 180);
  EXPECT_EQ(error.actual(), 181);
  ASSERT_TRUE(error.rawOutput());
  EXPECT_EQ(foundation::graphemeCount(*error.rawOutput()), 181u);
}

TEST_F(LLMPostProcessorTest, SlowReplyTimesOutAfterTheConfiguredTimePlusOneSecond) {
  server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(kChatReply).delayed(6s));
  Config quick = config(LLMProvider::groq, "llama");
  quick.timeoutSeconds = 0.05;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure<HttpError>("hello world", quick).kind(), HttpErrorKind::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LLMPostProcessorTest, CancellingTheCallerAbortsTheRequest) {
  server.route("POST", "/v1/chat/completions", ScriptedResponse::ok(kChatReply).delayed(10s));
  const Config slow = config(LLMProvider::groq, "llama");
  try {
    runTask<std::string>([&](Loop& loop, Handle& handle) {
      loop.postAfter(100ms, [&handle] { handle.cancel(); });
      return fixture.processor.process("hello world", slow);
    });
    ADD_FAILURE() << "not cancelled";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
  }
}

TEST_F(LLMPostProcessorTest, ARedirectIsRefusedWithItsLocationAndTheKeyStaysHome) {
  LoopbackHttpServer elsewhere;
  elsewhere.route("POST", "/v1/chat/completions", ScriptedResponse::ok(kChatReply));
  elsewhere.route("GET", "/v1/chat/completions", ScriptedResponse::ok(kChatReply));
  for (int status : {301, 302, 307, 308}) {
    server.route(
        "POST", "/v1/chat/completions",
        ScriptedResponse::withStatus(status).header("Location", elsewhere.url("/v1/chat/completions")));
    const auto error =
        failure<LLMPostProcessor::Error>("hello world", config(LLMProvider::openai, "gpt-4o-mini"));
    EXPECT_EQ(error.kind(), LLMPostProcessor::ErrorKind::badResponse);
    EXPECT_EQ(error.statusCode(), status);
    ASSERT_TRUE(error.detail());
    EXPECT_NE(error.detail()->find(elsewhere.url("/v1/chat/completions")), std::string::npos)
        << *error.detail();
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A control (C0, DEL, C1), an invisible mark or a byte of no character, as the text holds it.
bool holdsRawControl(const std::string& text) {
  if (!foundation::isValidUtf8(text)) return true;
  const std::u16string units = foundation::toUtf16(text);
  return std::any_of(units.begin(), units.end(),
                     [](char16_t unit) { return foundation::isControlOrIgnorable(unit); });
}

// What a provider or a proxy on its way writes reaches the settings test (the error's text),
// the provider's stored last error and the log's error detail bounded, with no raw control and
// with no form of the key that the request carried, however it comes back.
TEST_F(LLMPostProcessorTest, AProvidersWordsAreShownBoundedEscapedAndWithoutTheKey) {
  // A key of no known shape, which only its value finds; percent-encoding changes it.
  const std::string key = "own-Q7vX/m2R+9kLp=W3zY";
  const std::string encodedKey = "own-Q7vX%2Fm2R%2B9kLp%3DW3zY";
  const auto split = [&](std::string_view mark) {
    return key.substr(0, 11) + std::string(mark) + key.substr(11);
  };
  const auto message = [](const std::string& text) {
    return PlainJson{{"error", {{"message", text}}}}.dump();
  };
  std::string hostile = "https://proxy.test/";
  while (hostile.size() < 90'000)
    hostile +=
        "\x1b[2J\x1b]0;owned\x07\u202e\xc2\x9b"
        "dlrow";
  const std::string filler(280, 'f');
  struct Case {
    std::string name;
    ScriptedResponse response;
  };
  const Case cases[] = {
      {"a hostile Location", ScriptedResponse::withStatus(302).header("Location", hostile)},
      {"the key raw where the text is cut",
       ScriptedResponse::withStatus(401, message(filler + key + " " + std::string(2000, 'g')))},
      {"the key percent-encoded in a Location",
       ScriptedResponse::withStatus(307).header("Location", "https://login.test/sso?key=" + encodedKey)},
      {"the key split by a right-to-left override",
       ScriptedResponse::withStatus(401, message(split("\u202e")))},
      {"the key split by a bell and a zero-width space",
       ScriptedResponse::withStatus(403, message(split("\a\u200b")))},
      {"a reply that is not JSON quotes the key", ScriptedResponse::ok("\"bad key " + key + "\x01")},
  };
  testing::StoreFixture stores;
  LLMProviderStore store = stores.make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("POST", "/v1/chat/completions", c.response);
    std::vector<std::string> texts;
    try {
      process("hello world", configFor(LLMProvider::custom, server.url("/v1"), "house-model", key));
      ADD_FAILURE() << "no error";
    } catch (const LLMPostProcessor::Error& error) {
      if (error.detail()) texts.push_back(*error.detail());
      texts.push_back("Error: " + std::string(error.what()));
    } catch (const std::exception& error) {
      texts.push_back("Error: " + std::string(error.what()));
    }
    store.setLastError(LLMProvider::custom, texts.back());
    texts.push_back(store.configs().at(LLMProvider::custom).lastError.value_or(""));
    for (const std::string& text : texts) {
      EXPECT_LE(text.size(), foundation::kShownHostValueBytes + 100) << text.substr(0, 400);
      EXPECT_FALSE(holdsRawControl(text)) << text.substr(0, 400);
      for (const std::string& form : {key, encodedKey})
        for (std::size_t at = 0; at + 8 <= form.size(); ++at)
          EXPECT_EQ(text.find(form.substr(at, 8)), std::string::npos) << text;
    }
  }
}

TEST_F(LLMPostProcessorTest, CommandRewriteCarriesTheContextBlocksWithoutALengthLimit) {
  const std::string longReply(500, 'z');
  server.route(
      "POST", "/v1/chat/completions",
      ScriptedResponse::ok(PlainJson{{"choices", {{{"message", {{"content", longReply}}}}}}}.dump()));
  cleanup::DictationContext context;
  context.appCategory = cleanup::AppCategory::email;
  context.fieldText = "Dear Sam,";
  const Config groq = config(LLMProvider::groq, "llama");
  const std::string result = runTask<std::string>([&](Loop&, Handle&) {
    return fixture.processor.processWithContext(" make it formal ", "hey sam whats up", groq, context);
  });
  EXPECT_EQ(result, longReply);
  const auto bodies = sentBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"][0]["content"], "COMMAND PROMPT");
  EXPECT_EQ(bodies[0]["messages"][1]["content"],
            "<SELECTED_TEXT>\nhey sam whats up\n</SELECTED_TEXT>\n\n<APP_CONTEXT>\nApplication: email\n" +
                std::string{cleanup::DictationContext::promptHint(cleanup::AppCategory::email)} +
                "\n</APP_CONTEXT>\n\n<FIELD_CONTEXT>\nDear Sam,\n</FIELD_CONTEXT>\n\n"
                "[TRANSCRIPT]make it formal[/TRANSCRIPT]");
}

}  // namespace
}  // namespace tavrin::formatting
