#include "ui/shell/SpeechEngines.h"

#include <mutex>
#include <stop_token>

#include "pipeline/LiveTranscriptPreviewProvider.h"
#include "pipeline/ParakeetTranscriptionCore.h"
#include "pipeline/VoiceActivityModel.h"
#include "platform/onnxruntime/OnnxModelRuntime.h"
#include "speech/foundation/HttpClientHubTransport.h"

namespace tavrin::ui::shell {

namespace {

namespace fs = std::filesystem;
using vocalframe::foundation::DownloadUtils;

// ONNX Runtime from its configured library, loaded by the first model load: start-up does not
// pay for it, and a missing library fails that load with the library's typed error.
class SpeechEnginesOnnxRuntime final : public vocalframe::foundation::ModelRuntime {
 public:
  std::unique_ptr<vocalframe::foundation::LoadedModel> loadModel(
      const fs::path& file, const vocalframe::foundation::ModelOptions& options) override {
    return loaded().loadModel(file, options);
  }

 private:
  vocalframe::platform::OnnxModelRuntime& loaded() {
    std::lock_guard lock(mutex_);
    if (!runtime_)
      runtime_ = std::make_unique<vocalframe::platform::OnnxModelRuntime>(
          vocalframe::platform::OnnxRuntimeLibrary::load(
              vocalframe::platform::onnxRuntimeLibraryPath(std::nullopt)));
    return *runtime_;
  }

  std::mutex mutex_;
  std::unique_ptr<vocalframe::platform::OnnxModelRuntime> runtime_;  // guarded by mutex_ until made
};

// What the model cache's downloads share: the runtime, the hub, the app's quit and its log.
struct ModelCacheRoom {
  vocalframe::foundation::ModelRuntime& runtime;
  vocalframe::foundation::ModelHubTransport& transport;
  std::stop_token quit;
  std::shared_ptr<foundation::DiagnosticLog> log;
};

// Runs `use` on the model cache's sources with a downloader that stops when the running task is
// cancelled or the app quits, and that tells the app's log of each file it replaces.
template <class Use>
auto withStoppableModelSources(const ModelCacheRoom& room, const Use& use) {
  std::stop_source stop;
  const auto end = [&stop] { stop.request_stop(); };
  const std::stop_callback onCancel(runtime::currentStopToken(), end);
  const std::stop_callback onQuit(room.quit, end);
  DownloadUtils downloads(room.transport, stop.get_token());
  downloads.setReplacementListener([log = room.log](const fs::path& file) {
    if (!log) return;
    // A file the user placed by hand may be among them: the exported log must say so.
    log->log("models", foundation::DiagnosticLog::Level::warning, "model.file.replaced",
             "Replacing " + file.filename().string() +
                 ", which did not load, with a fresh copy from the model hub",
             {{"model", file.filename().string()}, {"folder", file.parent_path().string()}});
  });
  return use(vocalframe::asr::AsrModelSources{room.runtime, downloads});
}

template <class Use>
auto withStoppableRecogniserCache(const ModelCacheRoom& room, const Use& use) {
  return withStoppableModelSources(room, [&](vocalframe::asr::AsrModelSources sources) {
    pipeline::CachedRecogniserModelSource cache(sources);
    return use(cache);
  });
}

// The model cache whose downloads end when the calling warm-up is cancelled or the app quits.
// Runs on the background pool, inside the warm-up's task.
class StoppableRecogniserModelSource final : public pipeline::RecogniserModelSource {
 public:
  explicit StoppableRecogniserModelSource(ModelCacheRoom room) : room_(std::move(room)) {}

  fs::path download(vocalframe::asr::AsrModelVersion version,
                    const DownloadUtils::ProgressHandler& progress) override {
    return withStoppableRecogniserCache(room_, [&](pipeline::CachedRecogniserModelSource& cache) {
      return cache.download(version, progress);
    });
  }

  vocalframe::asr::AsrModels load(const fs::path& folder, vocalframe::asr::AsrModelVersion version) override {
    return withStoppableRecogniserCache(
        room_, [&](pipeline::CachedRecogniserModelSource& cache) { return cache.load(folder, version); });
  }

 private:
  ModelCacheRoom room_;
};

// The published CTC model and its tokenizer for vocabulary boosting, fetched into the same model
// cache once the dictionary has terms; the download ends as the recogniser's do. Runs on the
// background pool, inside the preparation's task.
class StoppableVocabularyBoostingResources final : public pipeline::VocabularyBoostingResources {
 public:
  explicit StoppableVocabularyBoostingResources(ModelCacheRoom room) : room_(std::move(room)) {}

  Loaded load(const ProgressHandler& progress) override {
    return withStoppableModelSources(room_, [&progress](vocalframe::asr::AsrModelSources sources) {
      return pipeline::PublishedVocabularyBoostingResources(sources).load(progress);
    });
  }
  vocalframe::asr::VocabularyBoostingFactory& factory() override { return components_; }

 private:
  ModelCacheRoom room_;
  vocalframe::boosting::VocabularyBoostingComponents components_;
};

}  // namespace

struct SpeechEngines::Room {
  Room(runtime::Executor& main, runtime::Executor& background, std::shared_ptr<foundation::HttpClient> client,
       std::shared_ptr<foundation::DiagnosticLog> log)
      : background(background),
        http(std::move(client)),
        transport(*http),
        models({runtime, transport, quit.get_token(), log}),
        boosting({runtime, transport, quit.get_token(), log}),
        recogniser({main, background, models, std::move(log), &boosting}) {}

  runtime::Executor& background;
  std::shared_ptr<foundation::HttpClient> http;
  vocalframe::foundation::HttpClientHubTransport transport;
  std::stop_source quit;
  SpeechEnginesOnnxRuntime runtime;
  StoppableRecogniserModelSource models;
  StoppableVocabularyBoostingResources boosting;
  // Last: its queue waits for a running call before the members above go.
  pipeline::ParakeetV3Service recogniser;
};

namespace {

// A parameter, not a capture: the frame keeps the room alive for the whole load.
runtime::Task<std::shared_ptr<pipeline::VADProcessing>> loadSpeechEnginesDetector(
    std::shared_ptr<SpeechEngines::Room> room) {
  auto loading = pipeline::loadVoiceActivityDetector(room->runtime, pipeline::bundledVoiceActivityModelPath(),
                                                     room->background);
  std::shared_ptr<pipeline::VADProcessing> detector = co_await loading;
  co_return detector;
}

// A live preview decoder on the room's model cache; the room lives as long as the decoder.
struct SpeechEnginesPreviewDecoder {
  explicit SpeechEnginesPreviewDecoder(std::shared_ptr<SpeechEngines::Room> owner)
      : room(std::move(owner)), decoder(room->models, room->background) {}
  std::shared_ptr<SpeechEngines::Room> room;
  // After the room: its queue waits for a running call before the room can go.
  pipeline::ParakeetLiveTranscriptPreviewProvider decoder;
};

}  // namespace

SpeechEngines::SpeechEngines(runtime::Executor& main, runtime::Executor& background,
                             std::shared_ptr<foundation::HttpClient> http,
                             std::shared_ptr<foundation::DiagnosticLog> log)
    : room_(std::make_shared<Room>(main, background, std::move(http), std::move(log))) {}

SpeechEngines::~SpeechEngines() = default;

void SpeechEngines::fill(app::AppStateServices& services) const {
  services.transcriber = std::shared_ptr<pipeline::TranscriptionProviding>(room_, &room_->recogniser);
  services.vadLoader = [room = room_] { return loadSpeechEnginesDetector(room); };
  services.livePreviewProviderFactory =
      [room = room_]() -> std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> {
    auto made = std::make_shared<SpeechEnginesPreviewDecoder>(room);
    return {made, &made->decoder};
  };
}

void SpeechEngines::stop() { room_->quit.request_stop(); }

}  // namespace tavrin::ui::shell
