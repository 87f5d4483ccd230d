#pragma once
// Shared fixtures of the pipeline's tests: a diagnostic log that keeps its
// records in memory, and a recogniser model source that hands out the speech
// package's fake model set (or fails on request). Test code only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/CapturingLogSink.h"
#include "foundation/DiagnosticLog.h"
#include "pipeline/RecogniserModelSource.h"
#include "speech/testing/FakeAsrModels.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::pipeline::testing {

class MemoryLog {
 public:
  MemoryLog() {
    foundation::DiagnosticLog::Options options;
    options.logsDirectory = testsupport::processSandbox() / "logs";
    options.emitDiskLogs = false;
    options.redactSensitiveMetadata = false;
    options.unifiedLogSink = &journal;
    log = std::make_shared<foundation::DiagnosticLog>(options);
  }

  std::vector<foundation::DiagnosticLog::Entry> entries(const std::string& eventCode) const {
    std::vector<foundation::DiagnosticLog::Entry> found;
    for (auto& entry : log->recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries))
      if (entry.eventCode == eventCode) found.push_back(std::move(entry));
    return found;
  }

  foundation::CapturingLogSink journal;
  std::shared_ptr<foundation::DiagnosticLog> log;
};

// The speech package's fake recogniser models; by default they read "hello world"
// ("▁he" "llo" "▁world" as tokens 5, 6 and 7 at frames 0, 5 and 10) from any
// recording of at least one second.
class FakeRecogniserModels final : public RecogniserModelSource {
 public:
  static constexpr int kBlank = 8192;

  FakeRecogniserModels() {
    fakes.fallback = [this](int frame, int mark) {
      const auto found = spoken.find(frame);
      if (found != spoken.end() && mark != found->second)
        return vocalframe::testing::JointStep{found->second, 0.9f, 1};
      return vocalframe::testing::JointStep{kBlank, 1.0f, 1};
    };
  }

  std::filesystem::path download(
      vocalframe::asr::AsrModelVersion version,
      const vocalframe::foundation::DownloadUtils::ProgressHandler& progress) override {
    ++downloads;
    if (progress)
      for (const auto& record : progressRecords) progress(record);
    if (downloadFailure) std::rethrow_exception(downloadFailure);
    return std::filesystem::path("/models") / vocalframe::asr::AsrModels::folderName(version);
  }

  vocalframe::asr::AsrModels load(const std::filesystem::path& folder,
                                  vocalframe::asr::AsrModelVersion version) override {
    ++loads;
    loadedFrom = folder;
    if (loadFailure) std::rethrow_exception(loadFailure);
    return fakes.models(vocabulary, version, layout);
  }

  std::map<int, std::string> vocabulary = {{5, "\u2581he"}, {6, "llo"}, {7, "\u2581world"}};
  std::map<int, int> spoken = {{0, 5}, {5, 6}, {10, 7}};  // frame to token

  vocalframe::testing::FakeAsrModels fakes;
  vocalframe::asr::AsrModelLayout layout = vocalframe::asr::AsrModelLayout::split;
  std::vector<vocalframe::foundation::DownloadUtils::RepoDownloadProgress> progressRecords;
  std::exception_ptr downloadFailure;
  std::exception_ptr loadFailure;
  int downloads = 0;
  int loads = 0;
  std::filesystem::path loadedFrom;
};

}  // namespace tavrin::pipeline::testing
