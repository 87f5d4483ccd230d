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

#include "app/speech/SpeechModel.h"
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
#include "testsupport/LoopbackModelHub.h"
#include "testsupport/RunTask.h"

namespace tavrin::ui::shell {
namespace {

using testsupport::ScriptedResponse;

// The app state around a speech model on its own: nothing recording, nothing to recover.
class QuietNeighbours final : public app::SpeechModelNeighbours {
 public:
  app::State captureState() const override { return app::State::loading; }
  std::optional<std::string> transcribingStatusMessage() const override { return std::nullopt; }
  void setTranscribingStatusMessage(std::optional<std::string>) override {}
  void setErrorMessage(std::optional<std::string>) override {}
  void refreshReadinessState() override {}
  void makeLivePreviewDecoder(std::string_view) override {}
  void discardLivePreviewDecoder() override {}
  runtime::Task<> recoverStrandedBackups() override { co_return; }
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<app::CaptureIntent>&) const override {
    return base;
  }
  bool isDictionaryBoostingEnabled() const override { return false; }
  bool hasDictionaryTerms() const override { return false; }
};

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
    log = std::make_shared<foundation::DiagnosticLog>(options);
    return std::make_unique<SpeechEngines>(testsupport::threadEventLoop(), pool, http, log);
  }

  // A tiny recogniser published on `hub`, which becomes the app's registry; its files over
  // `largeFrom` bytes come from the content host.
  std::filesystem::path servePublishedRecogniser(testsupport::LoopbackModelHub& hub,
                                                 std::size_t largeFrom = 1024) {
    const auto published = dataHome / "published";
    vocalframe::platform::testing::writePublishedInt8Recogniser(published, 3);
    std::ofstream(published / "vocab.txt") << "<unk> 0\n\u2581a 1\n<blk> 2\n";
    hub.addFolder(std::string(vocalframe::foundation::remotePath(
                      vocalframe::asr::AsrModels::repo(vocalframe::asr::AsrModelVersion::v3))),
                  published, largeFrom);
    ::setenv("MODEL_REGISTRY_URL", hub.url().c_str(), 1);
    return published;
  }

  const std::string listing = "/api/models/" +
                              std::string(vocalframe::foundation::remotePath(
                                  vocalframe::asr::AsrModels::repo(vocalframe::asr::AsrModelVersion::v3))) +
                              "/tree/main";
  testsupport::LoopbackHttpServer registry;
  std::filesystem::path dataHome;
  runtime::ThreadPool pool{2};
  std::shared_ptr<foundation::HttpClient> http = std::make_shared<foundation::HttpClient>();
  std::shared_ptr<foundation::DiagnosticLog> log;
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

// A recogniser file placed by hand that does not load is replaced by a fresh copy from the hub,
// and the app's own log (the one Debug information exports) says which file that was.
TEST_F(SpeechEnginesTest, AHandPlacedFileThatDoesNotLoadIsReplacedAndTheAppsLogSaysSo) {
  if (!std::filesystem::exists(vocalframe::platform::onnxRuntimeLibraryPath(std::nullopt))) {
    if (vocalframe::testing::runningInCi()) FAIL() << "ONNX Runtime missing; run scripts/install-deps";
    GTEST_SKIP() << "ONNX Runtime missing; run scripts/install-deps";
  }
  testsupport::LoopbackModelHub hub;
  const auto published = servePublishedRecogniser(hub);
  const auto models = vocalframe::asr::AsrModels::defaultCacheDirectory(vocalframe::asr::AsrModelVersion::v3);
  std::filesystem::create_directories(models);
  for (const auto& entry : std::filesystem::directory_iterator(published))
    std::filesystem::copy(entry.path(), models / entry.path().filename());
  const std::string damaged = "decoder_joint-model.int8.onnx";
  const auto size = std::filesystem::file_size(models / damaged);
  std::ofstream(models / damaged, std::ios::binary | std::ios::trunc) << std::string(size, 'x');

  auto engines = makeEngines();
  auto engine = recogniser(*engines);
  testsupport::runTask<void>([&](runtime::EventLoop&, auto&) { return engine->warmUp({}); });
  ASSERT_TRUE(engine->isReady());
  std::vector<foundation::DiagnosticLog::Entry> replaced;
  for (auto& entry : log->recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries))
    if (entry.eventCode == "model.file.replaced") replaced.push_back(std::move(entry));
  ASSERT_EQ(replaced.size(), 1U);
  EXPECT_EQ(replaced[0].level, foundation::DiagnosticLog::Level::warning);
  EXPECT_EQ(replaced[0].message,
            "Replacing " + damaged + ", which did not load, with a fresh copy from the model hub");
  EXPECT_EQ(replaced[0].metadata.at("model"), damaged);
  EXPECT_TRUE(replaced[0].metadata.contains("folder")) << "the log keeps it, redacted as its paths are";
}

// The recogniser's first download, from a hub that first limits its requests and then stalls
// the encoder's transfer until the idle timeout resumes it: the app's status line counts the
// hub's wait down, and during the stall says that the download waits for the model hub, until
// the model is ready.
TEST_F(SpeechEnginesTest, ALimitedThenStalledDownloadCountsItsWaitDownAndSaysItWaitsForTheHub) {
  if (!std::filesystem::exists(vocalframe::platform::onnxRuntimeLibraryPath(std::nullopt))) {
    if (vocalframe::testing::runningInCi()) FAIL() << "ONNX Runtime missing; run scripts/install-deps";
    GTEST_SKIP() << "ONNX Runtime missing; run scripts/install-deps";
  }
  testsupport::LoopbackModelHub hub;
  const auto published = servePublishedRecogniser(hub, 64);
  const std::string encoder = "encoder-model.int8.onnx";
  const auto encoderSize = std::filesystem::file_size(published / encoder);
  ASSERT_GT(encoderSize, 64U) << "the encoder is served as a large file";
  hub.stallTransfers(encoder, encoderSize / 2);
  hub.rateLimit(1, "3");

  auto engines = makeEngines();
  const auto speech =
      std::make_shared<app::SpeechModel>(app::SpeechModel::Services{testsupport::threadEventLoop(),
                                                                    log,
                                                                    recogniser(*engines),
                                                                    nullptr,
                                                                    {},
                                                                    std::make_shared<QuietNeighbours>()});
  std::vector<std::string> shown;
  const auto ended = [&] {
    const auto status = speech->modelWarmupStatus.get();
    return std::holds_alternative<app::ModelWarmupStatus::Ready>(status.value) ||
           std::holds_alternative<app::ModelWarmupStatus::Failed>(status.value);
  };
  testsupport::runTask<void>([&](runtime::EventLoop&, auto&) -> runtime::Task<> {
    speech->startSpeechModelWarmupIfNeeded("launch");
    while (!ended()) {
      const auto text = speech->speechModelWarmupProgressText();
      if (text && (shown.empty() || shown.back() != *text)) shown.push_back(*text);
      co_await runtime::sleep(std::chrono::milliseconds(100));
    }
  });
  std::string said;
  for (const auto& line : shown) said += line + "\n";
  ASSERT_TRUE(std::holds_alternative<app::ModelWarmupStatus::Ready>(speech->modelWarmupStatus.get().value))
      << said;
  EXPECT_EQ(hub.contentRequestsFor(encoder).size(), 2U) << "the stalled transfer was resumed once";
  const auto at = [&](const std::function<bool(const std::string&)>& wanted) {
    return std::find_if(shown.begin(), shown.end(), wanted) - shown.begin();
  };
  const auto limited = at([](const auto& line) { return line.ends_with("going on in 3 s."); });
  const auto countedDown = at([](const auto& line) { return line.ends_with("going on in 2 s."); });
  const auto waiting = at([](const auto& line) {
    return line.starts_with("Downloading speech model (") && line.ends_with("%): waiting for the model hub.");
  });
  const auto count = static_cast<std::ptrdiff_t>(shown.size());
  EXPECT_LT(limited, count) << said;
  EXPECT_LT(countedDown, count) << said;
  EXPECT_LT(limited, countedDown) << said;
  EXPECT_LT(waiting, count) << said;
  EXPECT_LT(countedDown, waiting) << said;
}

}  // namespace
}  // namespace tavrin::ui::shell
