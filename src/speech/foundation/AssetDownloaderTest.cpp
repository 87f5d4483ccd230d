#include "speech/foundation/AssetDownloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/CapturingLogSink.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Files.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::FakeModelHub;

class AssetDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setSystemLogSink(log);
    hub.addFile("assets", "voice.bin", "voice bytes");
    folder = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override { AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }

  AssetDownloader::Descriptor descriptor(bool skipIfExists, AssetDownloader::TransferMode mode) {
    return {"voice", hub.fileURL("assets", "voice.bin"), folder / "deep/er/voice.bin", skipIfExists,
            std::move(mode)};
  }

  FakeModelHub hub;
  tavrin::foundation::CapturingLogSink log;
  AppLogger logger{"PocketTtsResourceDownloader"};
  fs::path folder;
};

TEST_F(AssetDownloaderTest, FetchesIntoNewFoldersByEitherTransfer) {
  for (const auto& mode : {AssetDownloader::TransferMode::data(AssetDownloader::writeData),
                           AssetDownloader::TransferMode::file(AssetDownloader::moveFile)}) {
    fs::remove_all(folder);
    const fs::path result = AssetDownloader::ensure(descriptor(true, mode), hub, logger);
    EXPECT_EQ(vocalframe::testing::readWholeFile(result), "voice bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(result.parent_path()), {}), 1);
  }
  EXPECT_THAT(log.messages(), ::testing::Contains("Downloading voice\u2026"));
  EXPECT_THAT(log.messages(),
              ::testing::Contains("Cached voice at " + (folder / "deep/er/voice.bin").string()));
}

TEST_F(AssetDownloaderTest, ExistingCopyIsKeptOrReplacedAsAsked) {
  fs::create_directories(folder / "deep/er");
  std::ofstream(folder / "deep/er/voice.bin") << "old";
  AssetDownloader::ensure(descriptor(true, AssetDownloader::TransferMode::data(AssetDownloader::writeData)),
                          hub, logger);
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_TRUE(log.records().empty());
  AssetDownloader::ensure(descriptor(false, AssetDownloader::TransferMode::file(AssetDownloader::moveFile)),
                          hub, logger);
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "deep/er/voice.bin"), "voice bytes");
}

TEST_F(AssetDownloaderTest, UnsuccessfulStatusLeavesTheDestinationAlone) {
  fs::create_directories(folder / "deep/er");
  std::ofstream(folder / "deep/er/voice.bin") << "old";
  for (int status : {404, -1}) {
    hub.script(hub.fileURL("assets", "voice.bin"), {FakeModelHub::Answer::withStatus(status)});
    try {
      AssetDownloader::ensure(
          descriptor(false, AssetDownloader::TransferMode::file(AssetDownloader::moveFile)), hub, logger);
      ADD_FAILURE() << status;
    } catch (const AssetDownloader::AssetDownloaderException& error) {
      EXPECT_EQ(error.statusCode(), status);
      EXPECT_EQ(std::string(error.what()),
                "Unexpected response (status " + std::to_string(status) + ") while downloading voice");
    }
    EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "deep/er/voice.bin"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "deep/er"), {}), 1);
  }
  hub.script(hub.fileURL("assets", "voice.bin"), {FakeModelHub::Answer::withStatus(500)});
  EXPECT_THROW(AssetDownloader::fetchData(hub.fileURL("assets", "voice.bin"), "voice", hub, logger),
               AssetDownloader::AssetDownloaderException);
}

}  // namespace
}  // namespace vocalframe::foundation
