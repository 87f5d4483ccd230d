// The downloader against a model hub on loopback that answers as the public one does,
// through the app's HTTP client: the recursive listing, large files sent on to a content
// host under another name, a dropped transfer resumed with a Range request, the token only
// where the user set one and never on the content host, the hub's faults and those of real
// networks (stalls, rate limits, flaky links, pages, loops) met as its own client meets
// them, and a folder the user filled by hand kept as it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stop_token>

#include "foundation/ByteCountText.h"
#include "foundation/GitObjectId.h"
#include "foundation/HttpClient.h"
#include "foundation/Sha256.h"
#include "runtime/Cancellation.h"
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
using ::testing::Not;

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
    publish(hub);
  }
  // The public repository's files: both precisions, the card and its attributes, and
  // files the app does not load (notes of the export, at the root and below).
  static void publish(LoopbackModelHub& hub) {
    hub.addFile(kRepo, ".gitattributes", "*.onnx filter=lfs", false);
    hub.addFile(kRepo, "README.md", "# card", false);
    hub.addFile(kRepo, "export-notes.txt", "exported with onnx-asr", false);
    hub.addFile(kRepo, "extra/preprocessor_config.json", "{}", false);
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

  // The download with an idle timeout of 2 s (short, yet long enough for a loaded machine's
  // answers), stopped once `limit` passed: its error, or nothing when it succeeded.
  std::optional<HuggingFaceDownloadException> downloadWithin(std::chrono::seconds limit, Repo repo,
                                                             ModelHubTransport& through) {
    std::stop_source stop;
    DownloadUtils utils(
        through, [this](std::chrono::duration<double> wait) { waits.push_back(wait.count()); },
        stop.get_token());
    utils.setTimeouts({std::chrono::minutes(30), std::chrono::seconds(2)});
    std::string otherError;
    auto running = std::async(std::launch::async, [&]() -> std::optional<HuggingFaceDownloadException> {
      try {
        utils.downloadRepo(repo, models, std::string(ModelNames::ASR::Published::int8Variant));
      } catch (const HuggingFaceDownloadException& error) {
        return error;
      } catch (const std::exception& error) {
        otherError = error.what();
        return HuggingFaceDownloadException::invalidResponse();
      }
      return std::nullopt;
    });
    if (running.wait_for(limit) == std::future_status::timeout) {
      stop.request_stop();
      ADD_FAILURE() << "the download did not end within " << limit.count() << " s";
    }
    auto outcome = running.get();
    if (!otherError.empty())
      ADD_FAILURE() << "the download ended with another error than its own: " << otherError;
    return outcome;
  }

  fs::path folder() const { return models / "parakeet-tdt-0.6b-v3-onnx"; }
  static std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  LoopbackModelHub hub;
  tavrin::foundation::HttpClient client;
  HttpClientHubTransport transport{client};
  std::vector<double> waits;
  fs::path models;
};

TEST_F(HubDownloadLoopbackTest, TakesTheInt8FilesFromOneListingThroughTheContentHostWithoutTheToken) {
  std::vector<DownloadUtils::RepoDownloadProgress> reports;
  const auto summary = download(Repo::parakeet, [&](const auto& report) { reports.push_back(report); });

  EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"config.json", "decoder_joint-model.int8.onnx",
                                                         kEncoder, "nemo128.onnx", "vocab.txt"}));
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder() / kEncoder), bytes(40000, 'e'));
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
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder() / kEncoder), bytes(40000, 'e'));
  const auto transfers = hub.contentRequestsFor(kEncoder);
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_FALSE(transfers[0].header("Range"));
  EXPECT_EQ(transfers[1].header("Range"), "bytes=15000-");
  EXPECT_EQ(waits, std::vector<double>{1.0});
  for (const auto& request : hub.hubRequests()) EXPECT_FALSE(request.header("Authorization")) << request.path;
}

// Each behaviour of the public hub and of real networks, on its own hub: how the download
// ends, the waits between its attempts, and what the hub saw. Every download runs with an
// idle timeout of 2 s and is stopped after a generous limit, so a row that would hang
// fails instead.
TEST_F(HubDownloadLoopbackTest, EachBehaviourOfTheHubEndsAsThePublicClientsWould) {
  using Error = HuggingFaceDownloadError;
  const std::string encoder = bytes(40000, 'e');
  std::string altered = encoder;
  altered[20000] = 'X';
  // The encoder of the repository's next revision, as long as the one listed.
  const std::string updated = bytes(40000, 'u');
  struct Case {
    const char* behaviour;
    std::function<void(LoopbackModelHub&)> arrange;
    bool token;
    Repo repo;
    std::optional<Error> error = std::nullopt;  // nothing: the download succeeds
    std::string text = "";                      // in the error's text
    std::vector<double> waits = {};
    // What the hub saw of the encoder: the Range header of each transfer ("" for none).
    std::optional<std::vector<std::string>> encoderRanges = std::nullopt;
    // The encoder the folder ends with, when not the one listed first.
    const std::string* encoderInFolder = nullptr;
    // When set, a first run ends before the encoder arrived (a new run goes on from what it
    // left), and this changes the hub before the run the row is about.
    std::function<void(LoopbackModelHub&)> betweenRuns = nullptr;
    // What the hub saw of the encoder: the If-Range header of each transfer ("" for none).
    std::optional<std::vector<std::string>> encoderIfRanges = std::nullopt;
    // The encoder's bytes are refused: no part of them stays staged for a later run.
    bool noEncoderPart = false;
  };
  // How the hub names the revision of the encoder listed first.
  const std::string encoderTag = "\"" + tavrin::foundation::sha256Hex(encoder) + "\"";
  // How a host without tags dates the encoder.
  const std::string encoderDate = "Sun, 01 Mar 2026 08:05:09 GMT";
  // A host that names the encoder's versions `form`'s way, on a link that drops every `bytes`.
  const auto droppingLink = [](LoopbackModelHub::Validator form, std::size_t bytes) {
    return [form, bytes](LoopbackModelHub& hub) {
      hub.tagTransfers(kEncoder, form);
      hub.cutTransfers(kEncoder, bytes, 1000);
    };
  };
  // A config.json of a commit after the listing, of the same size.
  const std::string changedConfig = R"({"model_type": "nemo-conformer-TDT"})";
  const auto objectIdMismatch = [](const std::string& path) {
    return "The download of " + path + " from " + kRepo +
           " arrived whole, but its content differs from the listing's git object id";
  };
  const std::string everyTransfer = "Failed to download " + kEncoder + " from " + kRepo +
                                    ": the host sends another version of the file at every transfer";
  const Case cases[] = {
      {"a stall without a reset",
       [](LoopbackModelHub& hub) { hub.stallTransfers(kEncoder, 15000); },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {1.0},
       std::vector<std::string>{"", "bytes=15000-"}},
      {"429 with Retry-After",
       [](LoopbackModelHub& hub) { hub.rateLimit(5, "10"); },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {10.0, 10.0, 10.0, 10.0, 10.0}},
      {"429 asking for longer than a download waits",
       [](LoopbackModelHub& hub) { hub.rateLimit(1, "3600"); },
       true,
       Repo::parakeet,
       Error::rateLimited,
       "the model hub asks to wait 3600 s, longer than a download waits (300 s)",
       {}},
      {"a link that drops every few KB",
       [](LoopbackModelHub& hub) { hub.cutTransfers(kEncoder, 4000, 1000); }, true, Repo::parakeet,
       std::nullopt, "", std::vector<double>(10, 1.0)},
      {"a paged listing",
       [](LoopbackModelHub& hub) { hub.pageListings(3); },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {}},
      {"a missing repository answered 401 + X-Error-Code: RepoNotFound",
       nullptr,
       false,
       Repo::parakeetV2,
       Error::repositoryNotFound,
       "The model hub has no repository istupakov/parakeet-tdt-0.6b-v2-onnx (HTTP 401)",
       {}},
      {"a missing repository answered 404 to a token",
       nullptr,
       true,
       Repo::parakeetV2,
       Error::repositoryNotFound,
       "The model hub has no repository istupakov/parakeet-tdt-0.6b-v2-onnx that the access token in "
       "HF_TOKEN "
       "may read (HTTP 404)",
       {}},
      {"a redirect loop",
       [](LoopbackModelHub& hub) { hub.redirectLoop(kRepo, kEncoder); },
       true,
       Repo::parakeet,
       Error::downloadFailed,
       "Failed to download " + kEncoder + " from " + kRepo + ": too many redirects",
       {}},
      {"a 206 from the wrong offset",
       [](LoopbackModelHub& hub) {
         hub.cutTransfers(kEncoder, 15000);
         hub.misplaceNextRange(kEncoder);
       },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {1.0, 2.0},
       std::vector<std::string>{"", "bytes=15000-", ""}},
      {"a short body",
       [](LoopbackModelHub& hub) { hub.listSize(kRepo, kEncoder, 45000); },
       true,
       Repo::parakeet,
       Error::transferMismatch,
       "Incomplete download of " + kEncoder + " from " + kRepo +
           ": the model hub's copy is shorter than its listing says (it ends at 40000 of the 45000 bytes "
           "listed)",
       {1.0}},
      {"a checksum mismatch",
       [&](LoopbackModelHub& hub) { hub.serveInstead(kRepo, kEncoder, altered); },
       true,
       Repo::parakeet,
       Error::transferMismatch,
       "The download of " + kEncoder + " from " + kRepo +
           " arrived whole, but its content differs from the listing's hash",
       {1.0},
       std::vector<std::string>{"", ""}},
      {"a mirror without hashes whose file changes between two transfers",
       [&](LoopbackModelHub& hub) {
         hub.listWithoutHashes();
         hub.cutTransfers(kEncoder, 15000);
         hub.updateFile(kRepo, kEncoder, updated, 1);
       },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {1.0},
       // The range asked for is of the revision gone: the hub sends the new one whole.
       std::vector<std::string>{"", "bytes=15000-"},
       &updated},
      {"a 416 stating the length listed",
       [](LoopbackModelHub& hub) {
         hub.cutTransfers(kEncoder, 15000);
         hub.refuseNextRange(kEncoder);
       },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {1.0, 2.0},
       std::vector<std::string>{"", "bytes=15000-", ""}},
      {.behaviour = "a 416 without Content-Range",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.cutTransfers(kEncoder, 15000);
             hub.refuseNextRange(kEncoder, false);
           },
       .token = true,
       .repo = Repo::parakeet,
       // The refusal says nothing of the copy's length: the file starts over, once, and arrives whole.
       .waits = {1.0, 2.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", ""}},
      {.behaviour = "a mirror that serves the pointers of its large files, as a clone without them leaves",
       .arrange = [](LoopbackModelHub& hub) { hub.servePointers(kRepo); },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::lfsPointer,
       .text = "The model hub serves Git LFS pointers in place of the files of " + kRepo +
               ": decoder_joint-model.int8.onnx arrived as a pointer",
       .encoderRanges = std::vector<std::string>{}},
      {.behaviour = "a listing that is an object",
       .arrange = [](LoopbackModelHub& hub) { hub.listAsObject(); },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::invalidResponse,
       .text = "Hugging Face for " + kRepo + ": the listing is JSON, but not an array of entries",
       .encoderRanges = std::vector<std::string>{}},
      {"a page naming a file twice",
       [](LoopbackModelHub& hub) { hub.listTwice(kRepo, kEncoder); },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {},
       std::vector<std::string>{""}},
      {"overlapping pages",
       [](LoopbackModelHub& hub) { hub.pageListings(3, 1); },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {},
       std::vector<std::string>{""}},
      {"pages that lead back to the first",
       [](LoopbackModelHub& hub) {
         hub.pageListings(3);
         hub.cyclePages();
       },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {}},
      {"a next page on another host",
       [](LoopbackModelHub& hub) {
         hub.pageListings(3);
         hub.pageOnAnotherHost();
       },
       true,
       Repo::parakeet,
       Error::invalidResponse,
       "Hugging Face for " + kRepo + ": its next page is on another host (http://localhost:",
       {}},
      {"a listing without end",
       [](LoopbackModelHub& hub) { hub.endlessListings(); },
       true,
       Repo::parakeet,
       Error::listingTooLarge,
       "The listing of " + kRepo + " is larger than a listing may be",
       {}},
      {"gzip wherever the request allows it",
       [](LoopbackModelHub& hub) { hub.compressBodies(); },
       true,
       Repo::parakeet,
       std::nullopt,
       "",
       {},
       std::vector<std::string>{""}},
      {"429 with Retry-After as the current date form",
       [](LoopbackModelHub& hub) { hub.rateLimit(5, "Sun, 06 Nov 1994 08:49:37 GMT"); }, true, Repo::parakeet,
       std::nullopt, "", std::vector<double>(5, 1.0)},
      {"429 with Retry-After as an RFC 850 date",
       [](LoopbackModelHub& hub) { hub.rateLimit(5, "Sunday, 06-Nov-94 08:49:37 GMT"); }, true,
       Repo::parakeet, std::nullopt, "", std::vector<double>(5, 1.0)},
      {"429 with Retry-After as an asctime date",
       [](LoopbackModelHub& hub) { hub.rateLimit(5, "Sun Nov  6 08:49:37 1994"); }, true, Repo::parakeet,
       std::nullopt, "", std::vector<double>(5, 1.0)},
      {.behaviour = "a weak validator that changes between two transfers",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listWithoutHashes();
             hub.tagTransfers(kEncoder, LoopbackModelHub::Validator::weak);
             hub.cutTransfers(kEncoder, 15000);
             hub.updateFile(kRepo, kEncoder, updated, 1);
           },
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0},
       // Bytes no strong validator names are not continued: the file starts over.
       .encoderRanges = std::vector<std::string>{"", ""},
       .encoderInFolder = &updated},
      {.behaviour = "no validator on the first answer",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listWithoutHashes();
             hub.tagTransfers(kEncoder, LoopbackModelHub::Validator::none, 1);
             hub.cutTransfers(kEncoder, 15000);
             hub.updateFile(kRepo, kEncoder, updated, 1);
           },
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0},
       .encoderRanges = std::vector<std::string>{"", ""},
       .encoderInFolder = &updated},
      {.behaviour = "a resume in a new run against a changed file",
       .arrange =
           [](LoopbackModelHub& hub) {
             // A mirror's listing: object ids, no hashes, and not yet of the file it serves.
             hub.listWithoutLfsRecords();
             hub.cutTransfers(kEncoder, 15000);
             hub.cutTransfers(kEncoder, 0, 3);
           },
       .token = true,
       .repo = Repo::parakeet,
       // The changed file is not the one the listing's object id names: fetched once more, then refused.
       .error = Error::transferMismatch,
       .text = objectIdMismatch(kEncoder),
       .waits = {1.0},
       .encoderRanges =
           std::vector<std::string>{"", "bytes=15000-", "bytes=15000-", "bytes=15000-", "bytes=15000-", ""},
       .betweenRuns = [&](LoopbackModelHub& hub) { hub.serveInstead(kRepo, kEncoder, updated); },
       // The new run names the revision the bytes held are of; the hub sends the file whole.
       .encoderIfRanges = std::vector<std::string>{"", encoderTag, encoderTag, encoderTag, encoderTag, ""}},
      {.behaviour = "a page naming a file twice with another object id",
       .arrange = [](LoopbackModelHub& hub) { hub.listTwice(kRepo, kEncoder, true); },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::invalidResponse,
       .text = "it lists " + kEncoder + " twice, with different sizes, hashes or object ids"},
      {.behaviour = "next pages named relative to the page",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.pageListings(3);
             hub.relativeNextLinks();
           },
       .token = true,
       .repo = Repo::parakeet},
      {.behaviour = "pages at ever new addresses that repeat the first",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.pageListings(20);
             hub.repeatFirstPage();
           },
       .token = true,
       .repo = Repo::parakeet},
      {.behaviour = "pages that lead back to the first before the last",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.pageListings(3);
             hub.cyclePages(2);
           },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::invalidResponse,
       .text = "Hugging Face for " + kRepo + ": its listing's pages lead back to a page already listed, " +
               "before naming " + kEncoder},
      {.behaviour = "a file sent gzip-coded although it was asked for as stored",
       .arrange = [](LoopbackModelHub& hub) { hub.codeDespiteIdentity(kEncoder); },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::downloadFailed,
       .text = "Failed to download " + kEncoder + " from " + kRepo + ": the model hub sent it coded as gzip",
       .encoderRanges = std::vector<std::string>{""},
       .noEncoderPart = true},
      {.behaviour = "a tag that changes at every transfer, on a link that drops",
       .arrange = droppingLink(LoopbackModelHub::Validator::newAtEveryTransfer, 15000),
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::downloadFailed,
       .text = everyTransfer,
       .waits = {1.0, 2.0, 1.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", "", "bytes=15000-"}},
      {.behaviour = "two back ends in turn, on a link that drops",
       .arrange = droppingLink(LoopbackModelHub::Validator::twoBackEnds, 15000),
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::downloadFailed,
       .text = everyTransfer,
       .waits = {1.0, 2.0},
       // Each back end answers the other's tag with the whole file.
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", "bytes=15000-"}},
      {.behaviour = "a 206 with another complete length under the same tag",
       .arrange =
           [](LoopbackModelHub& hub) {
             // Nothing listed would tell two revisions spliced from the one listed.
             hub.listWithoutHashes();
             hub.cutTransfers(kEncoder, 15000);
             hub.answerNextRangeFrom(kEncoder, bytes(50000, 'o'));
           },
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0, 2.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", ""}},
      {.behaviour = "a config.json changed by a commit after the listing, of the same size",
       .arrange = [&](LoopbackModelHub& hub) { hub.serveInstead(kRepo, "config.json", changedConfig); },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::transferMismatch,
       .text = objectIdMismatch("config.json"),
       .waits = {1.0},
       .encoderRanges = std::vector<std::string>{}},
      {.behaviour = "no tag but a date a day before the answer's, on a link that drops",
       .arrange = droppingLink(LoopbackModelHub::Validator::modifiedDayBefore, 10000),
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0, 1.0, 1.0, 1.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=10000-", "bytes=20000-", "bytes=30000-"},
       .encoderIfRanges = std::vector<std::string>{"", encoderDate, encoderDate, encoderDate}},
      {.behaviour = "no tag, and a date that a 206 does not repeat, on a link that drops twice",
       .arrange = droppingLink(LoopbackModelHub::Validator::modifiedDayBeforeInWholeAnswers, 15000),
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0, 1.0, 1.0},
       // The host sends a range only while the date names the file: each one goes on from the last.
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", "bytes=30000-"},
       .encoderIfRanges = std::vector<std::string>{"", encoderDate, encoderDate}},
      {.behaviour = "a listing whose hashes and object ids are in upper case",
       .arrange = [](LoopbackModelHub& hub) { hub.listInUpperCase(); },
       .token = true,
       .repo = Repo::parakeet,
       // Each file is fetched once, and matches its listing.
       .encoderRanges = std::vector<std::string>{""}},
      {.behaviour = "no tag but a date in the answer's own second, on a link that drops",
       .arrange = droppingLink(LoopbackModelHub::Validator::modifiedThisSecond, 10000),
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::downloadFailed,
       .text = "Failed to download " + kEncoder + " from " + kRepo + ": ",
       .waits = {1.0, 2.0, 4.0},
       // A date that may name two versions of the file continues nothing: each transfer starts over.
       .encoderRanges = std::vector<std::string>{"", "", "", ""},
       .encoderIfRanges = std::vector<std::string>{"", "", "", ""}},
      {.behaviour = "a hub that lists a large file's SHA-256 as its object id",
       .arrange =
           [](LoopbackModelHub& hub) { hub.listObjectIds(LoopbackModelHub::ObjectIds::lfsHashOfLargeFiles); },
       .token = true,
       .repo = Repo::parakeet,
       .encoderRanges = std::vector<std::string>{""}},
      {.behaviour = "a hub that lists a large file's SHA-256 as its object id, without lfs records",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.listObjectIds(LoopbackModelHub::ObjectIds::lfsHashOfLargeFiles);
             hub.listWithoutLfsRecords();
           },
       .token = true,
       .repo = Repo::parakeet,
       // The 64-digit id names the content by its SHA-256: each file is fetched once, and matches it.
       .encoderRanges = std::vector<std::string>{""}},
      {.behaviour = "a hub that lists folders with an empty object id",
       .arrange =
           [](LoopbackModelHub& hub) { hub.listObjectIds(LoopbackModelHub::ObjectIds::emptyForFolders); },
       .token = true,
       .repo = Repo::parakeet,
       .encoderRanges = std::vector<std::string>{""}},
      {.behaviour = "a hub that lists object ids of an MD5's form",
       .arrange = [](LoopbackModelHub& hub) { hub.listObjectIds(LoopbackModelHub::ObjectIds::md5); },
       .token = true,
       .repo = Repo::parakeet,
       .encoderRanges = std::vector<std::string>{""}},
      {.behaviour = "a git repository of the SHA-256 object format",
       .arrange = [](LoopbackModelHub& hub) { hub.listObjectIds(LoopbackModelHub::ObjectIds::gitSha256); },
       .token = true,
       .repo = Repo::parakeet,
       .encoderRanges = std::vector<std::string>{""}},
      {.behaviour = "a SHA-256 repository's config.json changed by a commit after the listing",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listObjectIds(LoopbackModelHub::ObjectIds::gitSha256);
             hub.serveInstead(kRepo, "config.json", changedConfig);
           },
       .token = true,
       .repo = Repo::parakeet,
       // Checked by its 64-digit git object id: fetched once more, then refused.
       .error = Error::transferMismatch,
       .text = objectIdMismatch("config.json"),
       .waits = {1.0},
       .encoderRanges = std::vector<std::string>{}},
      {.behaviour = "a SHA-256 repository listed without lfs records, serving another encoder",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listObjectIds(LoopbackModelHub::ObjectIds::gitSha256);
             hub.listWithoutLfsRecords();
             hub.serveInstead(kRepo, kEncoder, altered);
           },
       .token = true,
       .repo = Repo::parakeet,
       // Checked by the SHA-256 object id of the pointer standing for it.
       .error = Error::transferMismatch,
       .text = objectIdMismatch(kEncoder),
       .waits = {1.0},
       .encoderRanges = std::vector<std::string>{"", ""}},
      {.behaviour = "malformed SHA-256s in the lfs records of a file not fetched and of one fetched",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.listLfsOid(kRepo, "encoder-model.onnx", "not a hash");
             hub.listLfsOid(kRepo, "nemo128.onnx", "sha256:\n" + std::string(64, 'a'));
           },
       .token = true,
       .repo = Repo::parakeet,
       // The full-precision encoder is not fetched: its hash is no concern of this download.
       .error = Error::invalidListedHash,
       .text = "Refused the listed SHA-256 \"sha256:\\n" + std::string(64, 'a') +
               "\" of nemo128.onnx: it is not 64 hexadecimal digits",
       .encoderRanges = std::vector<std::string>{}},
      {.behaviour = "a host that ignores If-Range, resuming with a 206 of the next version that names none, "
                    "under a listing of sizes only",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listWithoutHashes();
             hub.tagTransfers(kEncoder, LoopbackModelHub::Validator::modifiedDayBeforeInWholeAnswers);
             hub.ignoreIfRange(kEncoder);
             hub.cutTransfers(kEncoder, 15000);
             hub.updateFile(kRepo, kEncoder, updated, 1);
           },
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0, 2.0},
       // Nothing listed could check the 206 against the bytes held: the file starts over, whole.
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", ""},
       .encoderInFolder = &updated,
       .encoderIfRanges = std::vector<std::string>{"", encoderDate, ""}},
      {.behaviour = "206s that name no version, under a listing of sizes only, on a link that drops",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listWithoutHashes();
             droppingLink(LoopbackModelHub::Validator::modifiedDayBeforeInWholeAnswers, 15000)(hub);
           },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::downloadFailed,
       .text = "Failed to download " + kEncoder + " from " + kRepo +
               ": the host's resumes name no version that can be checked",
       .waits = {1.0, 2.0, 1.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", "", "bytes=15000-"}},
      {.behaviour = "206s from another offset than asked that name no version, under a listing of sizes only",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listWithoutHashes();
             hub.tagTransfers(kEncoder, LoopbackModelHub::Validator::modifiedDayBeforeInWholeAnswers);
             hub.cutTransfers(kEncoder, 15000);
             hub.misplaceNextRange(kEncoder);
             hub.cutTransfers(kEncoder, 20000);
             hub.misplaceNextRange(kEncoder);
           },
       .token = true,
       .repo = Repo::parakeet,
       // Nothing of a misplaced part is kept, so no version of it is taken: each time the file
       // starts over, and the third whole transfer arrives.
       .waits = {1.0, 2.0, 1.0, 2.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", "", "bytes=20000-", ""}},
      {.behaviour = "a 206 that names the date asked for again without a Date, under a listing of sizes "
                    "only, on a link that drops twice",
       .arrange =
           [&](LoopbackModelHub& hub) {
             hub.listWithoutHashes();
             droppingLink(LoopbackModelHub::Validator::modifiedDayBeforeUndatedRanges, 15000)(hub);
           },
       .token = true,
       .repo = Repo::parakeet,
       .waits = {1.0, 1.0, 1.0},
       .encoderRanges = std::vector<std::string>{"", "bytes=15000-", "bytes=30000-"},
       .encoderIfRanges = std::vector<std::string>{"", encoderDate, encoderDate}},
      {.behaviour = "a listed path of 100,000 bytes with a line break and an escape",
       .arrange =
           [](LoopbackModelHub& hub) {
             hub.addFile(kRepo, "vocab\n\x1b[31m" + std::string(100000, 'v') + ".txt", "v", false);
           },
       .token = true,
       .repo = Repo::parakeet,
       .error = Error::unsafePath,
       // Bounded, and its control characters shown escaped.
       .text = "Refused a listed file outside its repository folder: vocab\\n\\x1b[31m" +
               std::string(282, 'v') + "...",
       .encoderRanges = std::vector<std::string>{}},
      {"more than the disk holds",
       [](LoopbackModelHub& hub) { hub.listSize(kRepo, kEncoder, int64_t{1} << 50); },
       true,
       Repo::parakeet,
       Error::insufficientSpace,
       "the download needs " + tavrin::foundation::fileByteCountText(int64_t{1} << 50),
       {},
       std::vector<std::string>{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    LoopbackModelHub hub;
    publish(hub);
    if (c.arrange) c.arrange(hub);
    ModelRegistry::setBaseURLOverride(hub.url());
    if (c.token)
      ::setenv("HF_TOKEN", "secret", 1);
    else
      ::unsetenv("HF_TOKEN");
    fs::remove_all(models);
    waits.clear();
    if (c.betweenRuns) {
      tavrin::foundation::HttpClient firstClient;
      HttpClientHubTransport firstTransport{firstClient};
      EXPECT_TRUE(downloadWithin(std::chrono::seconds(20), c.repo, firstTransport))
          << "the first run ends before the encoder arrived";
      c.betweenRuns(hub);
      waits.clear();
    }
    std::optional<HuggingFaceDownloadException> outcome;
    {
      // A client of the row's own: its connections close before the row's hub stops.
      tavrin::foundation::HttpClient rowClient;
      HttpClientHubTransport rowTransport{rowClient};
      outcome = downloadWithin(std::chrono::seconds(20), c.repo, rowTransport);
    }
    if (!c.error) {
      EXPECT_FALSE(outcome) << outcome->what();
      // Compared whole, not printed: a failure would print 40,000 bytes.
      EXPECT_TRUE(vocalframe::testing::readWholeFile(folder() / kEncoder) ==
                  (c.encoderInFolder ? *c.encoderInFolder : encoder))
          << "the encoder of one revision";
      EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"config.json", "decoder_joint-model.int8.onnx",
                                                             kEncoder, "nemo128.onnx", "vocab.txt"}));
    } else if (!outcome) {
      ADD_FAILURE() << "the download succeeded";
    } else {
      EXPECT_EQ(outcome->code(), *c.error) << outcome->what();
      EXPECT_THAT(outcome->what(), HasSubstr(c.text));
      // Whatever the host sent, the text is a few lines of printable characters.
      const std::string_view text = outcome->what();
      EXPECT_LE(text.size(), 1000u);
      EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](unsigned char ch) {
        return ch < 0x20 || ch == 0x7F;
      })) << text;
      EXPECT_THAT(outcome->what(), Not(HasSubstr(c.token ? "refused" : "HF_TOKEN")));
      EXPECT_FALSE(fs::exists(folder() / "config.json")) << "no half-filled model folder";
    }
    EXPECT_EQ(waits, c.waits);
    if (c.encoderRanges) {
      std::vector<std::string> ranges;
      for (const auto& request : hub.contentRequestsFor(kEncoder))
        ranges.push_back(request.header("Range").value_or(""));
      EXPECT_EQ(ranges, *c.encoderRanges);
    }
    if (c.encoderIfRanges) {
      std::vector<std::string> ifRanges;
      for (const auto& request : hub.contentRequestsFor(kEncoder))
        ifRanges.push_back(request.header("If-Range").value_or(""));
      EXPECT_EQ(ifRanges, *c.encoderIfRanges);
    }
    if (c.noEncoderPart) {
      EXPECT_FALSE(fs::exists(folder() / ".partial" / (kEncoder + ".part")));
    }
    std::size_t listings = 0;
    for (const auto& request : hub.hubRequests())
      listings += request.path.starts_with("/api/models/") ? 1 : 0;
    EXPECT_LE(listings, 10u) << "each page is asked for once";
  }
}

// A download stopped while the encoder arrives keeps its bytes with the revision they are
// of (the host's tag, or the date of a host without tags), and the next run asks to continue
// only that revision: the rest when the file is as it was; the whole file when it changed
// meanwhile (a mirror whose listing names no hash and lags behind what it serves), which is
// then refused, as it is not the file the listing's object id names.
TEST_F(HubDownloadLoopbackTest, AStoppedDownloadGoesOnInANewRunOnlyWithTheRevisionItHolds) {
  const std::string original = bytes(40000, 'e');
  const std::string updated = bytes(40000, 'u');
  struct Case {
    const char* name;
    bool changed;
    LoopbackModelHub::Validator form;
    std::string ifRange;
  };
  const Case cases[] = {
      {"the file as it was", false, LoopbackModelHub::Validator::strong,
       "\"" + tavrin::foundation::sha256Hex(original) + "\""},
      {"the file changed", true, LoopbackModelHub::Validator::strong,
       "\"" + tavrin::foundation::sha256Hex(original) + "\""},
      {"the file as it was, on a host that dates it", false, LoopbackModelHub::Validator::modifiedDayBefore,
       "Sun, 01 Mar 2026 08:05:09 GMT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackModelHub hub;
    publish(hub);
    hub.listWithoutLfsRecords();
    hub.tagTransfers(kEncoder, c.form);
    hub.stallTransfers(kEncoder, 15000);
    ModelRegistry::setBaseURLOverride(hub.url());
    fs::remove_all(models);
    // Progress in steps of 1000 bytes, so that the stop comes once 15,000 arrived.
    tavrin::foundation::HttpClient::Limits limits;
    limits.downloadProgressStepBytes = 1000;
    tavrin::foundation::HttpClient caseClient(limits);
    HttpClientHubTransport caseTransport{caseClient};
    {
      std::stop_source stop;
      DownloadUtils first(
          caseTransport, [](std::chrono::duration<double>) {}, stop.get_token());
      int64_t before = 0;
      const auto stopMidway = [&](const DownloadUtils::RepoDownloadProgress& report) {
        if (report.currentPath != kEncoder) {
          before = report.completedBytes;
        } else if (report.completedBytes - before >= 15000) {
          stop.request_stop();
        }
      };
      EXPECT_THROW(first.downloadRepo(Repo::parakeet, models,
                                      std::string(ModelNames::ASR::Published::int8Variant), stopMidway),
                   tavrin::runtime::CancellationError);
    }
    if (c.changed) hub.serveInstead(kRepo, kEncoder, updated);
    const auto again = [&] {
      DownloadUtils(caseTransport, [](std::chrono::duration<double>) {
      }).downloadRepo(Repo::parakeet, models, std::string(ModelNames::ASR::Published::int8Variant));
    };
    if (c.changed) {
      EXPECT_THROW(again(), HuggingFaceDownloadException);
      EXPECT_FALSE(fs::exists(folder() / kEncoder));
    } else {
      again();
      EXPECT_TRUE(vocalframe::testing::readWholeFile(folder() / kEncoder) == original)
          << "the encoder of one revision";
    }
    const auto transfers = hub.contentRequestsFor(kEncoder);
    // The changed file comes whole, and once more from the start before it is refused.
    ASSERT_EQ(transfers.size(), c.changed ? 3u : 2u);
    EXPECT_EQ(transfers[1].header("Range"), "bytes=15000-");
    EXPECT_EQ(transfers[1].header("If-Range"), c.ifRange);
  }
}

// A download that ends before every file arrived leaves what did arrive staged; the next
// one moves it into the folder only when it is of the revision now listed: the files of
// one folder are of one revision, with the hub's hashes or without them.
TEST_F(HubDownloadLoopbackTest, WhatAnInterruptedDownloadStagedIsKeptOnlyForTheRevisionNowListed) {
  const std::string updated = bytes(40000, 'u');
  const std::string nemo = bytes(3000, 'n');
  for (const bool hashes : {true, false}) {
    SCOPED_TRACE(hashes ? "with hashes" : "without hashes");
    LoopbackModelHub hub;
    publish(hub);
    if (!hashes) hub.listWithoutHashes();
    ModelRegistry::setBaseURLOverride(hub.url());
    fs::remove_all(models);
    // A client of the case's own: its connections close before the case's hub stops.
    tavrin::foundation::HttpClient caseClient;
    HttpClientHubTransport caseTransport{caseClient};
    const auto download = [&] {
      DownloadUtils(caseTransport, [](std::chrono::duration<double>) {
      }).downloadRepo(Repo::parakeet, models, std::string(ModelNames::ASR::Published::int8Variant));
    };
    // The file after the encoder cannot arrive: its copy differs from the listing.
    hub.serveInstead(kRepo, "nemo128.onnx", bytes(2999, 'x'));
    EXPECT_THROW(download(), HuggingFaceDownloadException);
    EXPECT_EQ(hub.contentRequestsFor(kEncoder).size(), 1u);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{".partial"});

    // The repository moves on to its next revision.
    hub.updateFile(kRepo, kEncoder, updated);
    hub.serveInstead(kRepo, "nemo128.onnx", nemo);
    download();
    EXPECT_TRUE(vocalframe::testing::readWholeFile(folder() / kEncoder) == updated)
        << "the encoder now listed";
    EXPECT_EQ(hub.contentRequestsFor(kEncoder).size(), 2u);
  }
}

// A folder the user filled by hand, with graphs of other sizes than the listing's (a
// re-quantised encoder, an older revision) and no vocabulary: only the vocabulary is
// fetched, and every file the user placed stays byte for byte.
TEST_F(HubDownloadLoopbackTest, AHandPlacedFolderGetsOnlyItsMissingFileAndKeepsTheUsersBytes) {
  const std::map<std::string, std::string> placed = {
      {"config.json", R"({"model_type": "nemo-conformer-tdt", "features_size": 128})"},
      {"nemo128.onnx", bytes(2000, 'N')},
      {kEncoder, bytes(30000, 'Q')},
      {"decoder_joint-model.int8.onnx", bytes(7000, 'J')},
  };
  for (const auto& [name, content] : placed) vocalframe::testing::writeWholeFile(folder() / name, content);
  download();
  for (const auto& [name, content] : placed)
    EXPECT_TRUE(vocalframe::testing::readWholeFile(folder() / name) == content)
        << name << " as the user placed it";
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder() / "vocab.txt"), "<unk> 0\n<blk> 1\n");
  std::vector<std::string> fetched;
  for (const auto& request : hub.hubRequests())
    if (request.path.find("/resolve/") != std::string::npos) fetched.push_back(request.path);
  EXPECT_EQ(fetched, std::vector<std::string>{"/" + kRepo + "/resolve/main/vocab.txt"});
  EXPECT_TRUE(hub.contentRequests().empty());
}

// A folder that a clone without its large files filled holds their pointers: they stand for no
// file, so the files are fetched in their place; and a repair against a mirror that serves such
// pointers fails naming one, and leaves the folder's files as they were.
TEST_F(HubDownloadLoopbackTest, PointersInTheFolderStandForNoFileAndAreNeverTakenForOne) {
  const std::map<std::string, std::string> listed = {{"nemo128.onnx", bytes(3000, 'n')},
                                                     {kEncoder, bytes(40000, 'e')},
                                                     {"decoder_joint-model.int8.onnx", bytes(9000, 'd')}};
  for (const auto& [name, content] : listed) {
    const std::string pointer =
        tavrin::foundation::gitLfsPointer(tavrin::foundation::sha256Hex(content), content.size());
    vocalframe::testing::writeWholeFile(folder() / name, pointer);
    EXPECT_FALSE(DownloadUtils::fileInPlace(folder() / name)) << name;
  }
  download();
  for (const auto& [name, content] : listed)
    EXPECT_TRUE(vocalframe::testing::readWholeFile(folder() / name) == content) << name << " fetched";

  LoopbackModelHub mirror;
  publish(mirror);
  mirror.servePointers(kRepo);
  ModelRegistry::setBaseURLOverride(mirror.url());
  tavrin::foundation::HttpClient mirrorClient;
  HttpClientHubTransport mirrorTransport{mirrorClient};
  try {
    DownloadUtils(mirrorTransport, [](std::chrono::duration<double>) {
    }).repairRepo(Repo::parakeet, models, std::string(ModelNames::ASR::Published::int8Variant));
    ADD_FAILURE() << "the repair took the pointers";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::lfsPointer) << error.what();
  }
  for (const auto& [name, content] : listed)
    EXPECT_TRUE(vocalframe::testing::readWholeFile(folder() / name) == content) << name << " kept";
}

// A transfer so quick that it ends before its task waits leaves progress reports behind for
// the thread's next call: they must reach nobody, not a listener that is gone.
TEST_F(HubDownloadLoopbackTest, LateProgressReportsOfQuickTransfersReachNobody) {
  const std::string url = hub.url() + "/" + kRepo + "/resolve/main/config.json";
  const auto file = models / "quick.json";
  fs::create_directories(models);
  int heard = 0;
  const HubTimeouts quick{std::chrono::seconds(10), std::nullopt};
  for (int i = 0; i < 200; ++i) {
    fs::remove(file);
    {
      std::uint64_t held = 0;
      const ModelHubTransport::ByteProgress progress = [&held, &heard](std::uint64_t bytes) {
        held = bytes;
        ++heard;
      };
      EXPECT_EQ(transport.download(url, {}, quick, file, std::nullopt, {}, progress).statusCode, 200);
    }
    EXPECT_EQ(transport.fetch(url, {}, quick, {}).statusCode, 200);
  }
  EXPECT_LE(heard, 200);
}

}  // namespace
}  // namespace vocalframe::foundation
