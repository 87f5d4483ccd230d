// The local formatter's two costs that users wait on: checking a downloaded model's size
// and SHA-256 digest (here a 1 GiB file; the real model is 2.5 GB), and the readiness check
// every dictation formatted on the local road runs (one formattingConfig on a running
// server: the installation record read, the health probe, the configuration saves).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/WendleLocalAssetManager.h"
#include "foundation/AppDirectories.h"
#include "foundation/InMemoryCredentialStore.h"
#include "foundation/Sha256.h"
#include "foundation/UserDefaults.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::formatting;

// Every file of the benchmark lives in a private folder, never in the user's.
fs::path privateFolder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/formatting-local-bench-XXXXXX";
    const fs::path made = mkdtemp(pattern);
    foundation::AppDirectories::setOverride(foundation::AppDirectories{made, made});
    return made;
  }();
  return folder;
}

void BM_VerifyPresentModel(benchmark::State& state) {
  privateFolder();
  const std::int64_t size = state.range(0);
  const fs::path model = managed_local_layout::modelFile("bench");
  fs::create_directories(model.parent_path());
  std::ofstream(model, std::ios::binary).close();
  fs::resize_file(model, static_cast<std::uintmax_t>(size));
  WendleLocalAssetDescriptor asset;
  asset.assetVersion = "bench";
  asset.displayVersion = "bench";
  asset.downloadURLString = "https://models.example.test/bench";
  asset.sha256 = foundation::sha256HexOfFile(model);
  asset.bytes = size;
  runtime::EventLoop loop;
  runtime::ThreadPool pool(1);
  foundation::HttpClient session;
  WendleLocalAssetManager assets(pool, session);
  for (auto _ : state) {
    auto installed = runtime::runToCompletion<WendleLocalInstalledAsset>(
        loop, [&](auto&) { return assets.install(asset, {}, {}, {}); });
    benchmark::DoNotOptimize(installed);
  }
  state.SetBytesProcessed(state.iterations() * size);
  fs::remove_all(privateFolder());
}

BENCHMARK(BM_VerifyPresentModel)
    ->Arg(std::int64_t{1} << 30)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_FormattingConfigOnRunningServer(benchmark::State& state) {
  privateFolder();
  setenv("TAVRIN_LLAMA_SERVER_PATH", TAVRIN_LOCAL_MODEL_STUB, 1);
  const fs::path model = managed_local_layout::modelFile("bench");
  fs::create_directories(model.parent_path());
  std::ofstream(model) << "{}";
  runtime::EventLoop loop;
  runtime::ThreadPool pool(2);
  foundation::HttpClient session;
  foundation::InMemoryUserDefaults defaults;
  foundation::InMemoryCredentialStore credentials;
  LLMProviderStore store({loop, defaults, credentials});
  store.setActiveProvider(cleanup::LLMProvider::managedLocal);
  WendleLocalAssetManager assets(pool, session);
  WendleLocalInstallationRecord record;
  record.activeAssetVersion = record.lastKnownGoodAssetVersion = "bench";
  assets.saveInstallationRecord(record);
  ManagedLocalDaemonOptions options;
  options.installPrefix = "/nonexistent-prefix";
  ManagedLocalLLMDaemon daemon(pool, session, options);
  ManagedLocalCoordinator coordinator(
      {store, assets, daemon, loop, LocalModelFileSystem::system(), foundation::systemUnifiedLog(), {}});
  const auto formattingConfig = [&] {
    return runtime::runToCompletion<std::optional<LLMPostProcessor::Config>>(
        loop, [&](auto&) { return coordinator.formattingConfig(true, 10); });
  };
  if (!formattingConfig()) state.SkipWithError("the stand-in server did not start");
  for (auto _ : state) benchmark::DoNotOptimize(formattingConfig());
  runtime::runToCompletion<bool>(loop, [&](auto&) { return daemon.stop(std::nullopt); });
  fs::remove_all(privateFolder());
}

BENCHMARK(BM_FormattingConfigOnRunningServer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
