// The pipeline's services on real components: the published voice-activity
// model on speech made by a synthesiser and on sox's tone, noise and silence;
// the transcription driver warmed up from a loopback model registry holding a
// tiny recogniser of ours (the real weights cannot be had here), then
// transcribing audio crafted for it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "foundation/HttpClient.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "pipeline/ModelWarmupFailure.h"
#include "pipeline/ParakeetTranscriptionCore.h"
#include "pipeline/PipelineTestSupport.h"
#include "pipeline/VADProcessor.h"
#include "pipeline/VoiceActivityModel.h"
#include "platform/onnxruntime/OnnxGraph.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/HttpClientHubTransport.h"
#include "speech/testing/Files.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::pipeline {
namespace {

namespace fs = std::filesystem;
using vocalframe::platform::testing::FrontEndCount;
using vocalframe::platform::testing::OnnxRuntimeTest;
namespace tools = vocalframe::testing;

class VoiceActivityIntegrationTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    VOCALFRAME_REQUIRE_TOOL("espeak-ng");
    VOCALFRAME_REQUIRE_TOOL("sox");
    const auto model = bundledVoiceActivityModelPath();
    if (!fs::exists(model)) {
      if (tools::runningInCi()) FAIL() << model << " missing; run scripts/install-deps";
      GTEST_SKIP() << model << " missing; run scripts/install-deps";
    }
    processor = VADProcessor::loadBundledModel(*runtime, model);
  }

  // 16 kHz mono float samples of the sound `make` writes to "$out".
  std::vector<float> audio(const std::string& name, const std::string& make) {
    const auto made = folder / (name + ".wav");
    const auto raw = folder / (name + ".raw");
    tools::runTool("out=" + tools::quoted(made) + "; " + make);
    tools::runTool("sox " + tools::quoted(made) + " -r 16000 -c 1 -e floating-point -b 32 " +
                   tools::quoted(raw));
    return tools::readRawFloats(raw);
  }

  std::unique_ptr<VADProcessor> processor;
};

TEST_F(VoiceActivityIntegrationTest, ASentencePassesTheGateAndAShortWordTheProbe) {
  const auto sentence = audio("sentence",
                              "espeak-ng -s 150 -w \"$out\" 'The quick brown fox jumps over the lazy dog. "
                              "She sells sea shells by the sea shore.'");
  ASSERT_GE(sentence.size(), 32000u);
  const auto result = processor->process(sentence);
  EXPECT_FALSE(result.samples.empty());
  EXPECT_FALSE(result.isLikelyBackground());
  EXPECT_GT(result.speechChunkCount * 2, result.totalChunkCount);
  EXPECT_GT(result.speechProminenceDb, 10.0f);
  EXPECT_EQ(result.speechRuns.front().chunkRange.lowerBound, 0);

  // One word, under the two seconds that take the full pass, padded with
  // silence to one second as the engine gets it.
  auto word = audio("word", "espeak-ng -s 150 -w \"$out\" 'Hello'");
  ASSERT_LT(word.size(), 32000u);
  if (word.size() < 16000) word.resize(16000, 0.0f);
  const auto probe = processor->probe(word);
  EXPECT_GE(probe.maxProbability, 0.4f);
  EXPECT_GE(probe.speechChunkCount, 1);
}

TEST_F(VoiceActivityIntegrationTest, ToneNoiseAndSilenceEndWithoutSpeech) {
  struct Case {
    const char* name;
    const char* make;
  };
  for (const Case& c : {Case{"tone", "sox -n -r 16000 -c 1 \"$out\" synth 3 sine 440 vol 0.5"},
                        Case{"noise", "sox -R -n -r 16000 -c 1 \"$out\" synth 3 whitenoise vol 0.3"},
                        Case{"silence", "sox -n -r 16000 -c 1 \"$out\" trim 0 3"}}) {
    const auto samples = audio(c.name, c.make);
    const auto result = processor->process(samples);
    EXPECT_TRUE(result.samples.empty() || result.isLikelyBackground()) << c.name;
    EXPECT_EQ(result.speechChunkCount, 0) << c.name;
    const auto shortOne = std::vector<float>(samples.begin(), samples.begin() + 16000);
    EXPECT_LT(processor->probe(shortOne).maxProbability, 0.4f) << c.name;
  }
}

// 20000 samples (16 frames of 1280) the tiny recogniser reads as "hello world".
std::vector<float> craftedSpeech() {
  std::vector<float> samples(20000, 0.0f);
  for (const auto& [frame, token] : {std::pair{2, 1.0f}, std::pair{5, 2.0f}, std::pair{9, 3.0f}})
    std::fill(samples.begin() + frame * 1280, samples.begin() + (frame + 1) * 1280, token);
  return samples;
}

class RecogniserIntegrationTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ::setenv("MODEL_REGISTRY_URL", server.url("").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("MODEL_REGISTRY_URL"); }

  // The registry serves the published layout from `served`, whose int8 files a first download
  // fetches: the tiny recogniser with a front end that counts as `count`, then `edit`ed.
  void serve(const fs::path& served, FrontEndCount count = FrontEndCount::wholeHops,
             const std::function<void(const fs::path&)>& edit = {}) {
    vocalframe::platform::testing::writePublishedInt8Recogniser(served, 5, count);
    std::ofstream(served / "vocab.txt") << "<unk> 0\n\u2581he 1\nllo 2\n\u2581world 3\n<blk> 4\n";
    if (edit) edit(served);
    const std::string repo(vocalframe::foundation::remotePath(vocalframe::asr::AsrModels::repo(kVersion)));
    foundation::Json listing = foundation::Json::array();
    for (const auto& entry : fs::directory_iterator(served)) {
      const auto name = entry.path().filename().string();
      const auto bytes = tools::readWholeFile(entry.path());
      listing.push_back({{"path", name},
                         {"type", "file"},
                         {"size", bytes.size()},
                         {"lfs", {{"oid", foundation::sha256Hex(bytes)}, {"size", bytes.size()}}}});
      server.route("GET", "/" + repo + "/resolve/main/" + name, testsupport::ScriptedResponse::ok(bytes));
    }
    server.route("GET", "/api/models/" + repo + "/tree/main",
                 testsupport::ScriptedResponse::ok(listing.dump()));
  }

  // The files the registry has sent.
  std::size_t filesSent() const {
    const auto requests = server.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
      return request.path.find("/resolve/main/") != std::string::npos;
    }));
  }

  static constexpr auto kVersion = vocalframe::asr::AsrModelVersion::v3;
  testsupport::LoopbackHttpServer server;
  foundation::HttpClient client;
  vocalframe::foundation::HttpClientHubTransport transport{client};
  vocalframe::foundation::DownloadUtils downloads{transport, [](auto) {}};
};

// The warm-up transcribes before it says ready: with either published front end it is ready
// and the words come; a front end whose count the recogniser refuses fails it with the
// refusal, and neither it nor its retry deletes or fetches a file again.
TEST_F(RecogniserIntegrationTest, WarmsUpFromTheRegistryAndTranscribesWithEveryPublishedFrontEnd) {
  const struct {
    const char* name;
    FrontEndCount count;
    std::function<void(const fs::path&)> edit;
    std::string refusal;  // empty: the warm-up is ready and the words come
  } rows[] = {
      {"counting samples / 160", FrontEndCount::wholeHops, {}, ""},
      {"counting samples / 160 + 1, as the repository's of August 2025", FrontEndCount::everyFrame, {}, ""},
      {"counting no frames", FrontEndCount::wholeHops,
       [](const fs::path& served) {
         vocalframe::platform::testing::onnxgraph::setIntegerOutput(served / "nemo128.onnx", "features_lens",
                                                                    0);
       },
       "ASR processing failed: nemo128: output \"features_lens\" counts 0 frames where its input "
       "\"waveforms_lens\" of 16000 gives 100 or 101"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path served = folder / row.name / "served";
    serve(served, row.count, row.edit);
    const fs::path cache = folder / row.name / "Models";
    CachedRecogniserModelSource models({*runtime, downloads}, cache);
    testing::MemoryLog log;
    runtime::ThreadPool background(2);
    std::vector<TranscriptionWarmupProgress> reports;
    const auto warmUpAndTranscribe = [&] {
      return testsupport::runTask<std::string>(
          [&](runtime::EventLoop& main, auto&) -> runtime::Task<std::string> {
            auto service = std::make_shared<ParakeetV3Service>(
                ParakeetTranscriptionCore::Services{main, background, models, log.log});
            auto warm = service->core().warmUp([&](const auto& progress) { reports.push_back(progress); });
            co_await warm;
            auto transcript = service->core().transcribe(craftedSpeech(), {});
            co_return co_await transcript;
          });
    };
    const auto fetched = filesSent();
    if (row.refusal.empty()) {
      EXPECT_EQ(warmUpAndTranscribe(), "hello world");
      ASSERT_GE(reports.size(), 3u);
      EXPECT_EQ(reports.front().phase, TranscriptionWarmupProgress::Phase::downloading);
      EXPECT_EQ(reports.back().detail, "Initializing speech engine");
      EXPECT_EQ(log.entries("parakeet.v3.warmup.success").size(), 1u);
    }
    // A refusal, and the retry after it, keep every file as it came and fetch none again.
    for (int attempt = 0; !row.refusal.empty() && attempt < 2; ++attempt) {
      std::exception_ptr failure;
      try {
        warmUpAndTranscribe();
      } catch (...) {
        failure = std::current_exception();
      }
      EXPECT_EQ(classifySpeechModelWarmupError(failure), ModelWarmupFailureReason::modelOutputRefused);
      EXPECT_EQ(speechModelWarmupFailureText(ModelWarmupFailureReason::modelOutputRefused, failure),
                speechModelWarmupFailureMessage(ModelWarmupFailureReason::modelOutputRefused) + " " +
                    row.refusal + ".");
      EXPECT_TRUE(log.entries("parakeet.v3.warmup.success").empty());
    }
    const fs::path cached = cache / vocalframe::asr::AsrModels::folderName(kVersion);
    for (const auto& entry : fs::directory_iterator(served)) {
      const auto name = entry.path().filename();
      ASSERT_TRUE(fs::exists(cached / name)) << name;
      EXPECT_EQ(tools::readWholeFile(cached / name), tools::readWholeFile(entry.path())) << name;
    }
    EXPECT_EQ(filesSent() - fetched, static_cast<std::size_t>(std::distance(fs::directory_iterator(served),
                                                                            fs::directory_iterator())));
  }
}

TEST_F(RecogniserIntegrationTest, ARegistryWithoutTheModelsFailsTheWarmUpWithTheDownloadersError) {
  server.route(
      "GET",
      "/api/models/" +
          std::string(vocalframe::foundation::remotePath(vocalframe::asr::AsrModels::repo(kVersion))) +
          "/tree/main",
      testsupport::ScriptedResponse::withStatus(404));
  CachedRecogniserModelSource models({*runtime, downloads}, folder / "Models");
  testing::MemoryLog log;
  runtime::ThreadPool background(1);
  try {
    testsupport::runTask<void>([&](runtime::EventLoop& main, auto&) -> runtime::Task<> {
      ParakeetV3Service service({main, background, models, log.log});
      auto warm = service.core().warmUp();
      co_await warm;
    });
    FAIL() << "the warm-up found no models and must fail";
  } catch (const vocalframe::foundation::HuggingFaceDownloadException& error) {
    // A listing the hub answers with 404 names a repository it does not have.
    EXPECT_EQ(error.code(), vocalframe::foundation::HuggingFaceDownloadError::repositoryNotFound)
        << error.what();
    EXPECT_THAT(error.what(), ::testing::HasSubstr(std::string(vocalframe::foundation::remotePath(
                                  vocalframe::asr::AsrModels::repo(kVersion)))));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("(HTTP 404)"));
  }
  EXPECT_TRUE(log.entries("parakeet.v3.warmup.success").empty());
}

}  // namespace
}  // namespace tavrin::pipeline
