// The tray app's speech engines against a loopback model registry: a registry without the
// recogniser fails the warm-up with the downloader's typed error, which the app tells the
// user as a failed set-up; a download in progress ends when the app quits or when the
// warm-up that asked for it is cancelled; the vocabulary-boosting model is asked of the same
// registry by its preparation, never by a dictation.
#include "ui/shell/SpeechEngines.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pipeline/ModelWarmupFailure.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "speech/asr/AsrModels.h"
#include "speech/boosting/CtcModels.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/testing/ExternalTools.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::ui::shell {
namespace {

using testsupport::ScriptedResponse;

class SpeechEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataHome =
        std::filesystem::temp_directory_path() / ("tavrin-speech-engines-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("MODEL_REGISTRY_URL", registry.url("").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("MODEL_REGISTRY_URL");
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dataHome);
  }

  // The recogniser as the app state gets it, from engines made on the calling thread's loop.
  std::shared_ptr<pipeline::TranscriptionProviding> recogniser(SpeechEngines& engines) {
    app::AppStateServices services{testsupport::threadEventLoop(), pool, nullptr, nullptr, nullptr};
    engines.fill(services);
    EXPECT_TRUE(services.vadLoader);
    return services.transcriber;
  }
  std::unique_ptr<SpeechEngines> makeEngines() {
    foundation::DiagnosticLog::Options options;
    options.emitDiskLogs = false;
    options.emitUnifiedLogs = false;
    return std::make_unique<SpeechEngines>(testsupport::threadEventLoop(), pool, http,
                                           std::make_shared<foundation::DiagnosticLog>(options));
  }

  const std::string listing = "/api/models/" +
                              std::string(vocalframe::foundation::remotePath(
                                  vocalframe::asr::AsrModels::repo(vocalframe::asr::AsrModelVersion::v3))) +
                              "/tree/main";
  testsupport::LoopbackHttpServer registry;
  std::filesystem::path dataHome;
  runtime::ThreadPool pool{2};
  std::shared_ptr<foundation::HttpClient> http = std::make_shared<foundation::HttpClient>();
};

TEST_F(SpeechEnginesTest, ARegistryWithoutTheRecogniserFailsTheWarmupWithATypedError) {
  auto engines = makeEngines();
  auto engine = recogniser(*engines);
  std::exception_ptr failure;
  try {
    testsupport::runTask<void>([&](runtime::EventLoop&, auto&) { return engine->warmUp({}); });
  } catch (const vocalframe::foundation::HuggingFaceDownloadException&) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure) << "the registry has no such repository";
  EXPECT_FALSE(engine->isReady());
  EXPECT_EQ(pipeline::classifySpeechModelWarmupError(failure), pipeline::ModelWarmupFailureReason::unknown);
}

// A listing that never ends, as a slow host's; the download ends at the quit or the cancel.
TEST_F(SpeechEnginesTest, AQuitOrACancelledWarmupEndsTheDownload) {
  registry.route("GET", listing, ScriptedResponse::ok().streamed({"["}).stalled());
  for (const bool quit : {true, false}) {
    auto engines = makeEngines();
    auto engine = recogniser(*engines);
    const auto asked = registry.requests().size();
    bool cancelled = false;
    testsupport::runTask<void>([&](runtime::EventLoop& loop, auto&) -> runtime::Task<> {
      auto warming = runtime::spawn(loop, [engine]() { return engine->warmUp({}); });
      while (registry.requests().size() == asked) co_await runtime::sleep(std::chrono::milliseconds(10));
      if (quit)
        engines->stop();
      else
        warming.cancel();
      auto ended = warming.untilDone();
      try {
        co_await ended;
      } catch (const runtime::CancellationError&) {
        cancelled = true;
      }
    });
    EXPECT_TRUE(cancelled) << (quit ? "quit" : "cancel");
    EXPECT_FALSE(engine->isReady());
  }
}

// The recogniser placed by hand. A dictation with a dictionary term asks nothing of the registry:
// the plain pass answers. The preparation asks the registry for the published CTC model, which
// this registry lists empty, and fails; the dictations after it still ask nothing.
TEST_F(SpeechEnginesTest, TheVocabularyModelComesFromTheSameRegistryByItsPreparationNeverByADictation) {
  if (!std::filesystem::exists(vocalframe::platform::onnxRuntimeLibraryPath(std::nullopt))) {
    if (vocalframe::testing::runningInCi()) FAIL() << "ONNX Runtime missing; run scripts/install-deps";
    GTEST_SKIP() << "ONNX Runtime missing; run scripts/install-deps";
  }
  const auto version = vocalframe::asr::AsrModelVersion::v3;
  const auto models = vocalframe::asr::AsrModels::defaultCacheDirectory(version);
  vocalframe::platform::testing::writePublishedInt8Recogniser(models, 3);
  std::ofstream(models / "vocab.txt") << "<unk> 0\n\u2581a 1\n<blk> 2\n";
  const std::string ctcListing = "/api/models/" +
                                 std::string(vocalframe::foundation::remotePath(vocalframe::boosting::repo(
                                     vocalframe::boosting::CtcModelVariant::ctc06b))) +
                                 "/tree/main";
  registry.route("GET", ctcListing, ScriptedResponse::ok("[]"));
  auto engines = makeEngines();
  auto engine = recogniser(*engines);
  testsupport::runTask<void>([&](runtime::EventLoop&, auto&) { return engine->warmUp({}); });
  ASSERT_TRUE(engine->isReady());
  const auto ctcRequests = [&] {
    const auto& requests = registry.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& r) { return r.path == ctcListing; });
  };
  const auto dictate = [&] {
    testsupport::runTask<std::string>([&](runtime::EventLoop&, auto&) {
      return engine->transcribe(std::vector<float>(24000, 0.0f), {"Kubernetes"});
    });
  };
  dictate();
  EXPECT_EQ(ctcRequests(), 0) << "a dictation never fetches the CTC model";

  EXPECT_ANY_THROW(testsupport::runTask<void>([&](runtime::EventLoop&, auto&) {
    return engine->prepareVocabularyBoosting({});
  })) << "the registry lists no CTC files";
  const auto asked = ctcRequests();
  EXPECT_GE(asked, 1) << "the preparation asks the same registry";
  dictate();
  EXPECT_EQ(ctcRequests(), asked) << "nor does one after the preparation failed";
}

}  // namespace
}  // namespace tavrin::ui::shell
