// The downloader against a model hub on loopback that answers as the public one does,
// through the app's HTTP client: the recursive listing, large files sent on to a content
// host under another name, a dropped transfer resumed with a Range request, the token only
// where the user set one and never on the content host, and the hub's faults named.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/ByteCountText.h"
#include "foundation/HttpClient.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/HttpClientHubTransport.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/Files.h"
#include "testsupport/LoopbackModelHub.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;
using tavrin::testsupport::LoopbackModelHub;
using ::testing::HasSubstr;

const std::string kRepo = "istupakov/parakeet-tdt-0.6b-v3-onnx";
const std::string kEncoder = "encoder-model.int8.onnx";

std::string bytes(std::size_t count, char seed) {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>(seed + static_cast<char>(i % 97));
  return text;
}

class HubDownloadLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelRegistry::setBaseURLOverride(hub.url());
    ::unsetenv("HUGGING_FACE_HUB_TOKEN");
    ::unsetenv("HUGGINGFACEHUB_API_TOKEN");
    ::setenv("HF_TOKEN", "secret", 1);
    models = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(models);
    // The public repository's files: both precisions, the card and its attributes.
    hub.addFile(kRepo, ".gitattributes", "*.onnx filter=lfs", false);
    hub.addFile(kRepo, "README.md", "# card", false);
    hub.addFile(kRepo, "config.json", R"({"model_type": "nemo-conformer-tdt"})", false);
    hub.addFile(kRepo, "vocab.txt", "<unk> 0\n<blk> 1\n", false);
    hub.addFile(kRepo, "nemo128.onnx", bytes(3000, 'n'), true);
    hub.addFile(kRepo, kEncoder, bytes(40000, 'e'), true);
    hub.addFile(kRepo, "decoder_joint-model.int8.onnx", bytes(9000, 'd'), true);
    hub.addFile(kRepo, "encoder-model.onnx", bytes(5000, 'E'), true);
    hub.addFile(kRepo, "encoder-model.onnx.data", bytes(90000, 'W'), true);
    hub.addFile(kRepo, "decoder_joint-model.onnx", bytes(12000, 'D'), true);
  }
  void TearDown() override {
    ModelRegistry::setBaseURLOverride(std::nullopt);
    ::unsetenv("HF_TOKEN");
  }

  DownloadUtils::RepoDownloadSummary download(Repo repo = Repo::parakeet,
                                              const DownloadUtils::ProgressHandler& progress = nullptr) {
    DownloadUtils utils(transport,
                        [this](std::chrono::duration<double> wait) { waits.push_back(wait.count()); });
    return utils.downloadRepo(repo, models, std::string(ModelNames::ASR::Published::int8Variant), progress);
  }

  // The download's error, or a failure when it succeeds.
  HuggingFaceDownloadException failure(Repo repo = Repo::parakeet) {
    try {
      download(repo);
    } catch (const HuggingFaceDownloadException& error) {
      return error;
    }
    ADD_FAILURE() << "the download succeeded";
    return HuggingFaceDownloadException::invalidResponse();
  }

  fs::path folder() const { return models / "parakeet-tdt-0.6b-v3-onnx"; }

  LoopbackModelHub hub;
  tavrin::foundation::HttpClient client;
  HttpClientHubTransport transport{client};
  std::vector<double> waits;
  fs::path models;
};

TEST_F(HubDownloadLoopbackTest, TakesTheInt8FilesFromOneListingThroughTheContentHostWithoutTheToken) {
  std::vector<DownloadUtils::RepoDownloadProgress> reports;
  const auto summary = download(Repo::parakeet, [&](const auto& report) { reports.push_back(report); });

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "decoder_joint-model.int8.onnx", kEncoder,
                                             "nemo128.onnx", "vocab.txt"}));
  EXPECT_EQ(testing::readWholeFile(folder() / kEncoder), bytes(40000, 'e'));
  EXPECT_EQ(summary.totalBytes, summary.completedBytes);

  // One recursive listing; the large files come from the content host, which never sees the token.
  std::size_t listings = 0;
  for (const auto& request : hub.hubRequests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer secret") << request.path;
    if (request.path.find("/api/models/") == 0) {
      ++listings;
      EXPECT_EQ(request.query, "recursive=true");
    }
    EXPECT_EQ(request.path.find("encoder-model.onnx"), std::string::npos)
        << "full precision was not asked for";
  }
  EXPECT_EQ(listings, 1u);
  ASSERT_EQ(hub.contentRequests().size(), 3u);
  for (const auto& request : hub.contentRequests())
    EXPECT_FALSE(request.header("Authorization")) << request.path;

  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().completedBytes, 0);
  EXPECT_EQ(reports.back().fractionCompleted(), 1.0);
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].completedBytes, reports[i - 1].completedBytes) << "progress never goes back";
}

TEST_F(HubDownloadLoopbackTest, ADroppedTransferResumesWhereItStoppedAndWithoutATokenNoneIsSent) {
  ::unsetenv("HF_TOKEN");
  hub.cutTransfers(kEncoder, 15000);
  download();
  EXPECT_EQ(testing::readWholeFile(folder() / kEncoder), bytes(40000, 'e'));
  const auto transfers = hub.contentRequestsFor(kEncoder);
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_FALSE(transfers[0].header("Range"));
  EXPECT_EQ(transfers[1].header("Range"), "bytes=15000-");
  EXPECT_EQ(waits, std::vector<double>{1.0});
  for (const auto& request : hub.hubRequests()) EXPECT_FALSE(request.header("Authorization")) << request.path;
}

TEST_F(HubDownloadLoopbackTest, TheHubsFaultsAreNamedAndLeaveNoModelFile) {
  // A repository the hub does not have names itself and is not retried.
  const auto missing = failure(Repo::parakeetV2);
  EXPECT_EQ(missing.code(), HuggingFaceDownloadError::downloadFailed);
  EXPECT_THAT(missing.what(), HasSubstr("istupakov/parakeet-tdt-0.6b-v2-onnx: HTTP 404"));
  EXPECT_TRUE(waits.empty());

  // Bytes other than those listed are refused on every attempt and not kept.
  std::string altered = bytes(40000, 'e');
  altered[20000] = 'X';
  hub.serveInstead(kRepo, kEncoder, altered);
  const auto mismatch = failure();
  EXPECT_EQ(mismatch.code(), HuggingFaceDownloadError::transferMismatch);
  EXPECT_THAT(mismatch.what(), HasSubstr("content hash differs"));
  EXPECT_EQ(waits, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_FALSE(fs::exists(folder() / kEncoder));
  EXPECT_FALSE(fs::exists(folder() / ".partial" / (kEncoder + ".part")));
  EXPECT_FALSE(fs::exists(folder() / "config.json")) << "no half-filled model folder";

  // More than the disk holds is said with both figures before any byte is fetched.
  hub.serveInstead(kRepo, kEncoder, bytes(40000, 'e'));
  hub.listSize(kRepo, kEncoder, int64_t{1} << 50);
  const auto before = hub.contentRequests().size();
  const auto space = failure();
  EXPECT_EQ(space.code(), HuggingFaceDownloadError::insufficientSpace);
  EXPECT_THAT(space.what(),
              HasSubstr("the download needs " + tavrin::foundation::fileByteCountText(int64_t{1} << 50)));
  EXPECT_THAT(space.what(), HasSubstr("but the disk has "));
  EXPECT_EQ(hub.contentRequests().size(), before);
}

// A transfer so quick that it ends before its task waits leaves progress reports behind for
// the thread's next call: they must reach nobody, not a listener that is gone.
TEST_F(HubDownloadLoopbackTest, LateProgressReportsOfQuickTransfersReachNobody) {
  const std::string url = hub.url() + "/" + kRepo + "/resolve/main/config.json";
  const auto file = models / "quick.json";
  fs::create_directories(models);
  int heard = 0;
  for (int i = 0; i < 200; ++i) {
    fs::remove(file);
    {
      std::uint64_t held = 0;
      const ModelHubTransport::ByteProgress progress = [&held, &heard](std::uint64_t bytes) {
        held = bytes;
        ++heard;
      };
      EXPECT_EQ(transport.download(url, {}, std::chrono::seconds(10), file, std::nullopt, {}, progress), 200);
    }
    EXPECT_EQ(transport.fetch(url, {}, std::chrono::seconds(10), {}).statusCode, 200);
  }
  EXPECT_LE(heard, 200);
}

}  // namespace
}  // namespace vocalframe::foundation
