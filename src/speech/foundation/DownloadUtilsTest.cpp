#include "speech/foundation/DownloadUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stop_token>

#include "foundation/ByteCountText.h"
#include "runtime/Cancellation.h"
#include "speech/foundation/DownloadUtilsTestSupport.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/Files.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vocalframe::testing::FakeModelHub;
using Answer = FakeModelHub::Answer;

TEST_F(DownloadUtilsTest, DownloadsTheFamilysFilesWithProgress) {
  addParakeet();
  std::vector<DownloadUtils::RepoDownloadProgress> reports;
  auto summary = downloader().downloadRepo(Repo::parakeet, models, std::nullopt,
                                           [&](const auto& progress) { reports.push_back(progress); });
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Encoder.onnx.data"), std::string(5000, 'w'));
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "parakeet_vocab.json"), "{}");
  EXPECT_FALSE(fs::exists(folder / "README.md"));
  EXPECT_EQ(summary.totalFiles, 6);
  EXPECT_EQ(summary.downloadedFiles, 6);
  EXPECT_EQ(summary.completedBytes, summary.totalBytes);
  // One report while listing the root, one with the listing's totals, and per file one as
  // its bytes arrive and one when it is complete.
  ASSERT_EQ(reports.size(), 14u);
  EXPECT_EQ(reports[0].phase, DownloadUtils::RepoDownloadProgress::Phase::listing);
  EXPECT_EQ(reports[1].totalFiles, 6);
  EXPECT_FALSE(reports[0].currentPath.has_value());
  EXPECT_EQ(reports.back().completedFiles, 6);
  EXPECT_EQ(reports.back().fractionCompleted(), 1.0);
  EXPECT_THAT(log.messages(), Contains("Downloaded 6/6 files"));
  EXPECT_THAT(log.messages(), Contains("Downloaded all required models for parakeet-tdt-0.6b-v3-onnx"));
  EXPECT_FALSE(fs::exists(folder / ".partial")) << "the download's staging folder is gone once it is done";
  // A server that stops sending is given up on after 10 s, and the request sent again.
  for (const auto& request : hub.requests()) {
    EXPECT_EQ(request.timeouts.idle, std::chrono::seconds(10)) << request.url;
    EXPECT_EQ(request.timeouts.exchange, std::chrono::minutes(30)) << request.url;
  }
}

TEST_F(DownloadUtilsTest, SubPathFilesLandInTheirLocalFolder) {
  const auto withSubPath =
      std::ranges::find_if(allRepos, [](Repo repo) { return subPath(repo).has_value(); });
  if (withSubPath == allRepos.end()) GTEST_SKIP() << "no repository lists its files below a sub-path";
  const Repo repository = *withSubPath;
  const std::string repo(remotePath(repository));
  const std::string sub(*subPath(repository));
  for (const auto& name : ModelNames::getRequiredModelNames(repository, std::nullopt))
    hub.addFile(repo, sub + "/" + name, name);
  hub.addFile(repo, "other/" + sub + ".onnx", "other variant");
  downloader().downloadRepo(repository, models);
  const auto name = *ModelNames::getRequiredModelNames(repository, std::nullopt).begin();
  EXPECT_EQ(vocalframe::testing::readWholeFile(models / folderName(repository) / name), name);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(repo, sub + "/" + name)), 1u);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(repo, "other/" + sub + ".onnx")), 0u);
  EXPECT_EQ(hub.requestsTo(hub.listingURL(repo, sub)), 1u);
}

// The end-of-utterance model comes from the community export's repository root; for 160 ms
// chunks no public repository serves one, which a download says without asking the hub.
TEST_F(DownloadUtilsTest, TheEndOfUtteranceModelComesFromItsCommunityExportOnly) {
  const std::string repo = "talatapp/parakeet-realtime-eou-120m-onnx-split";
  for (const char* name :
       {"streaming_encoder.int8.onnx", "decoder.int8.onnx", "joint_decision.int8.onnx", "vocab.json"}) {
    hub.addFile(repo, name, name);
  }
  hub.addFile(repo, "streaming_encoder.onnx", "full precision, not loaded");
  downloader().downloadRepo(Repo::parakeetEou320, models);
  EXPECT_EQ(namesIn(models / "parakeet-eou-streaming/320ms"),
            (std::vector<std::string>{"decoder.int8.onnx", "joint_decision.int8.onnx",
                                      "streaming_encoder.int8.onnx", "vocab.json"}));

  const std::size_t requests = hub.requests().size();
  try {
    downloader().downloadRepo(Repo::parakeetEou160, models);
    FAIL() << "downloaded a model no one publishes";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::notPublished);
    const std::string folder = (models / "parakeet-eou-streaming/160ms").string();
    EXPECT_EQ(std::string(error.what()),
              "No public repository serves parakeet-realtime-eou-120m-onnx/160ms; place its files in " +
                  folder + " by hand");
    EXPECT_EQ(error.path(), folder);
  }
  EXPECT_EQ(hub.requests().size(), requests);
}

// Only our own downloads write into the folder, whole and by a rename: a file there of
// another size is the user's, and stays until it fails to load.
TEST_F(DownloadUtilsTest, FilesOnDiskAreKeptWhateverTheirSizeOnlyMissingOnesFetched) {
  addParakeet();
  hub.addFile(kParakeet, "empty.onnx", "");
  hub.addFile(kParakeet, "Decoder.onnx.data", "weights of the decoder");
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  fs::create_directories(folder);
  std::ofstream(folder / "Decoder.onnx") << "graph of Decoder.onnx";  // as listed
  std::ofstream(folder / "Encoder.onnx") << "enc";                    // the user's own, smaller
  auto summary = downloader().downloadRepo(Repo::parakeet, models);
  EXPECT_EQ(summary.skippedFiles, 2);
  EXPECT_TRUE(summary.reusedCachedFiles);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "Decoder.onnx")), 0u);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "Encoder.onnx")), 0u);
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Encoder.onnx"), "enc");
  EXPECT_THAT(log.messages(), Contains("Keeping Encoder.onnx, which differs in size from the listing's"));
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Decoder.onnx.data"), "weights of the decoder");
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "empty.onnx")), 0u);
  EXPECT_FALSE(fs::exists(folder / "empty.onnx")) << "a file the family does not load is not fetched";
}

TEST_F(DownloadUtilsTest, RetriesFollowTheBackOffAndOnlyForRetryableFailures) {
  addParakeet();
  const std::string encoder = hub.fileURL(kParakeet, "Encoder.onnx");
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::vector<double> waits;
    std::optional<HuggingFaceDownloadError> error;  // nothing: succeeds
  };
  const Case cases[] = {
      {"503 four times",
       {Answer::withStatus(503), Answer::withStatus(503), Answer::withStatus(503), Answer::withStatus(503)},
       {1.0, 2.0, 4.0},
       HuggingFaceDownloadError::rateLimited},
      {"404", {Answer::withStatus(404)}, {}, HuggingFaceDownloadError::downloadFailed},
      {"500 then fine", {Answer::withStatus(500)}, {1.0}, std::nullopt},
      {"502 four times",
       std::vector<Answer>(4, Answer::withStatus(502)),
       {1.0, 2.0, 4.0},
       HuggingFaceDownloadError::serverError},
      {"dropped then fine", {Answer::dropped()}, {1.0}, std::nullopt},
      {"short body then fine", {Answer::cutShort(3)}, {1.0}, std::nullopt},
      {"body longer than listed",
       {Answer::longer(), Answer::longer(), Answer::longer(), Answer::longer()},
       {1.0, 2.0, 4.0},
       HuggingFaceDownloadError::transferMismatch},
      // Every attempt that moves the file on renews the attempts, as the public client does.
      {"a short body every time, each a little further",
       std::vector<Answer>(4, Answer::cutShort(3)),
       {1.0, 1.0, 1.0, 1.0},
       std::nullopt},
      {"dropped after a few bytes six times", std::vector<Answer>(6, Answer::droppedAfter(2)),
       std::vector<double>(6, 1.0), std::nullopt},
      {"dropped before any byte four times",
       std::vector<Answer>(4, Answer::dropped()),
       {1.0, 2.0, 4.0},
       HuggingFaceDownloadError::downloadFailed},
  };
  for (const Case& c : cases) {
    DownloadUtils::clearCache(Repo::parakeet, models);
    waits.clear();
    hub.script(encoder, c.answers);
    try {
      downloader().downloadRepo(Repo::parakeet, models);
      EXPECT_FALSE(c.error.has_value()) << c.what;
    } catch (const HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), c.error) << c.what << ": " << error.what();
      EXPECT_FALSE(fs::exists(models / "parakeet-tdt-0.6b-v3-onnx/Encoder.onnx")) << c.what;
    }
    EXPECT_EQ(waits, c.waits) << c.what;
  }
  EXPECT_THAT(log.messages(), Contains(HasSubstr("Download attempt 1 for Encoder.onnx failed: ")));
  EXPECT_THAT(log.messages(), Contains(HasSubstr(". Retrying in 4.0s.")));
  // Errors that end with their own full stop are not given a second one.
  EXPECT_THAT(log.messages(), Each(Not(HasSubstr(".. "))));
}

// The last failure of the network names the file and the repository, and keeps the
// network's own error within for those who tell a lost connection from others.
// A server that ignores If-Range continues the file with bytes of another revision: they
// are dropped with those before them, and the file starts over.
TEST_F(DownloadUtilsTest, AContinuationOfAnotherRevisionStartsTheFileOver) {
  addParakeet();
  const std::string url = hub.fileURL(kParakeet, "Encoder.onnx.data");
  Answer cut = Answer::droppedAfter(1000);
  cut.headers = {{"ETag", "\"one\""}};
  hub.script(url, {cut, Answer::withStatus(200, {{"ETag", "\"two\""}})});
  downloader().downloadRepo(Repo::parakeet, models);
  EXPECT_EQ(vocalframe::testing::readWholeFile(models / "parakeet-tdt-0.6b-v3-onnx/Encoder.onnx.data"),
            std::string(5000, 'w'));
  EXPECT_EQ(waits, (std::vector<double>{1.0, 2.0}));
  std::vector<std::optional<std::string>> ifRange;
  for (const auto& request : hub.requests()) {
    if (request.url != url) continue;
    ifRange.emplace_back(tavrin::foundation::headerValue(request.headers, "If-Range"));
    EXPECT_EQ(tavrin::foundation::headerValue(request.headers, "Accept-Encoding"), "identity");
  }
  EXPECT_EQ(ifRange, (std::vector<std::optional<std::string>>{std::nullopt, "\"one\"", std::nullopt}));
}

TEST_F(DownloadUtilsTest, TheFinalNetworkFailureNamesTheFileAndTheRepository) {
  addParakeet();
  hub.script(hub.fileURL(kParakeet, "Encoder.onnx"), std::vector<Answer>(4, Answer::dropped()));
  try {
    downloader().downloadRepo(Repo::parakeet, models);
    ADD_FAILURE() << "a lost connection was accepted";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to download Encoder.onnx from " + kParakeet + ": The network connection was lost.");
    try {
      std::rethrow_if_nested(error);
      ADD_FAILURE() << "no network error within";
    } catch (const TransportError& transport) {
      EXPECT_EQ(transport.kind(), TransportErrorKind::networkConnectionLost);
    }
  }
}

// A wait the hub asks for (Retry-After, seconds or a date) is waited out without spending
// an attempt, each at least a second, and said in the progress while it lasts; a wait
// longer than a download waits in all ends it at once.
TEST_F(DownloadUtilsTest, RateLimitsAreWaitedOutAsTheHubAsksWithinTheCap) {
  addParakeet();
  using namespace std::chrono_literals;
  const auto limited = [](const char* retryAfter) {
    return Answer::withStatus(429, {{"Retry-After", retryAfter}});
  };
  const std::string encoder = hub.fileURL(kParakeet, "Encoder.onnx");
  const std::string listing = hub.listingURL(kParakeet, "");
  struct Case {
    const char* what;
    std::string url;
    std::vector<Answer> answers;
    std::vector<double> waits;
    std::optional<std::string> error;  // in the error's text; nothing: succeeds
  };
  const Case cases[] = {
      {"a listing asked to wait 7 s, five times", listing, std::vector<Answer>(5, limited("7")),
       std::vector<double>(5, 7.0), std::nullopt},
      {"a file asked to wait 0 s", encoder, {limited("0")}, {1.0}, std::nullopt},
      {"a file asked to wait by a 503",
       encoder,
       {Answer::withStatus(503, {{"Retry-After", "5"}})},
       {5.0},
       std::nullopt},
      {"no Retry-After: the back-off",
       encoder,
       std::vector<Answer>(4, Answer::withStatus(429)),
       {1.0, 2.0, 4.0},
       "Rate limited while downloading Encoder.onnx from " + kParakeet},
      {"waits past the cap",
       encoder,
       {limited("200"), limited("200")},
       {200.0},
       "the model hub asks to wait 200 s, longer than a download waits (300 s)"},
      {"an unreadable Retry-After: the back-off", encoder, {limited("soon")}, {1.0}, std::nullopt},
  };
  for (const Case& c : cases) {
    DownloadUtils::clearCache(Repo::parakeet, models);
    waits.clear();
    hub.script(c.url, c.answers);
    std::vector<std::optional<std::chrono::seconds>> said;
    try {
      downloader().downloadRepo(Repo::parakeet, models, std::nullopt, [&](const auto& progress) {
        if (said.empty() || said.back() != progress.rateLimitWait) said.push_back(progress.rateLimitWait);
      });
      EXPECT_FALSE(c.error) << c.what;
    } catch (const HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), HuggingFaceDownloadError::rateLimited) << c.what;
      EXPECT_THAT(error.what(), HasSubstr(c.error.value_or("(none expected)"))) << c.what;
    }
    EXPECT_EQ(waits, c.waits) << c.what;
    if (std::string(c.what) == "a file asked to wait by a 503") {
      EXPECT_THAT(said, ElementsAre(std::nullopt, 5s, std::nullopt)) << "the progress says so while it waits";
    }
  }
}

TEST_F(DownloadUtilsTest, ListingFailuresAndHashMismatches) {
  addParakeet();
  // Server errors are retried; a repository the hub does not have is said at once, by name.
  struct Case {
    std::vector<Answer> answers;
    HuggingFaceDownloadError error;
    std::vector<double> waits;
    std::string text;
  };
  const Case cases[] = {
      {std::vector<Answer>(4, Answer::withStatus(500)),
       HuggingFaceDownloadError::serverError,
       {1.0, 2.0, 4.0},
       "The model hub failed with HTTP 500 while listing"},
      {{Answer::withStatus(404)},
       HuggingFaceDownloadError::repositoryNotFound,
       {},
       "The model hub has no repository " + kParakeet + " (HTTP 404)"},
      {{Answer::withStatus(401, {{"X-Error-Code", "RepoNotFound"}})},
       HuggingFaceDownloadError::repositoryNotFound,
       {},
       "The model hub has no repository " + kParakeet + " (HTTP 401)"},
      {{Answer::withStatus(401)},
       HuggingFaceDownloadError::downloadFailed,
       {},
       "Failed to download " + kParakeet + ": HTTP 401: the model hub refused access"},
      {{Answer::withStatus(302)},
       HuggingFaceDownloadError::invalidResponse,
       {},
       "Received an invalid response from Hugging Face."},
  };
  for (const Case& c : cases) {
    waits.clear();
    hub.script(hub.listingURL(kParakeet, ""), c.answers);
    try {
      downloader().downloadRepo(Repo::parakeet, models);
      ADD_FAILURE() << "listing " << c.answers[0].status << " accepted";
    } catch (const HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), c.error) << error.what();
      EXPECT_THAT(error.what(), HasSubstr(c.text));
    }
    EXPECT_EQ(waits, c.waits) << c.text;
  }
  waits.clear();

  // The listed hash holds: the file is kept. A body cut short fails the hash as well as the size.
  FakeModelHub hashed;
  for (const char* name : {"Preprocessor.onnx", "Encoder.onnx", "Decoder.onnx", "JointDecision.onnx"}) {
    hashed.addFile(kParakeet, name, std::string("graph of ") + name, std::nullopt, true);
  }
  hashed.addFile(kParakeet, "Encoder.onnx.data", "weights", 7, true);
  DownloadUtils utils(hashed, [](auto) {});
  EXPECT_NO_THROW(utils.downloadRepo(Repo::parakeet, models));
  // Same size, other bytes: only the hash notices.
  hashed.alterServedContent(kParakeet, "Encoder.onnx.data", "WEIGHTS");
  DownloadUtils::clearCache(Repo::parakeet, models);
  try {
    utils.downloadRepo(Repo::parakeet, models);
    ADD_FAILURE() << "altered weights accepted";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::transferMismatch);
  }
  EXPECT_FALSE(fs::exists(models / "parakeet-tdt-0.6b-v3-onnx/Encoder.onnx.data"));
}

TEST_F(DownloadUtilsTest, ListedPathsOutsideTheRepositoryAreRefused) {
  addParakeet();
  for (const char* path : {"../escape.json", "/etc/evil.json", "a/../../b.json", "sub//x.json"}) {
    FakeModelHub hostile;
    for (const char* name : {"Preprocessor.onnx", "Encoder.onnx", "Decoder.onnx", "JointDecision.onnx"}) {
      hostile.addFile(kParakeet, name, "graph");
    }
    hostile.addListingEntry(kParakeet, "", {{"path", path}, {"type", "file"}, {"size", 4}});
    DownloadUtils utils(hostile, [](auto) {});
    try {
      utils.downloadRepo(Repo::parakeet, models);
      ADD_FAILURE() << path;
    } catch (const HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), HuggingFaceDownloadError::unsafePath) << path;
    }
  }
  EXPECT_FALSE(fs::exists(models / "escape.json"));
}

TEST_F(DownloadUtilsTest, ListingsThatNeverEndAreRefused) {
  // Every folder lists a folder below itself, without end: the listing stops at a fixed depth.
  // The chain grows below a folder named like a required file, so the walk goes down it.
  std::string folder = "onnx/flow_lm_main.onnx";
  const std::string repo = "KevinAHM/pocket-tts-onnx";
  hub.addListingEntry(repo, "", {{"path", "onnx"}, {"type", "directory"}});
  hub.addListingEntry(repo, "onnx", {{"path", folder}, {"type", "directory"}});
  for (int depth = 0; depth < 40; ++depth) {
    const std::string child = folder + "/d";
    hub.addListingEntry(repo, folder, {{"path", child}, {"type", "directory"}});
    // A folder that names itself again is not below itself and is passed over.
    hub.addListingEntry(repo, folder, {{"path", folder}, {"type", "directory"}});
    folder = child;
  }
  hub.addFile(repo, "tokenizer.model", "g");
  try {
    downloader().downloadRepo(Repo::pocketTts, models);
    ADD_FAILURE() << "an endless listing was accepted";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::invalidResponse);
  }
  EXPECT_LE(hub.requests().size(), 40u);
}

TEST_F(DownloadUtilsTest, ListingsThatNeverEndStopAtTheirBoundsWithProgress) {
  const std::string repo = "KevinAHM/pocket-tts-onnx";
  const std::string folder = "onnx/flow_lm_main.onnx";
  hub.addFile(repo, "tokenizer.model", "g");
  // Breadth: a folder of 2,000 folders, each listed in turn.
  hub.addListingEntry(repo, "", {{"path", "onnx"}, {"type", "directory"}});
  hub.addListingEntry(repo, "onnx", {{"path", folder}, {"type", "directory"}});
  for (int k = 0; k < 2000; ++k) {
    const std::string child = folder + "/d" + std::to_string(k);
    hub.addListingEntry(repo, folder, {{"path", child}, {"type", "directory"}});
    hub.addListingEntry(repo, child, {{"path", child + "/notes.md"}, {"type", "file"}, {"size", 1}});
  }
  int listingReports = 0;
  try {
    downloader().downloadRepo(Repo::pocketTts, models, std::nullopt, [&](const auto& progress) {
      listingReports += progress.phase == DownloadUtils::RepoDownloadProgress::Phase::listing ? 1 : 0;
    });
    ADD_FAILURE() << "an endless listing was accepted";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::listingTooLarge);
    EXPECT_THAT(error.what(), HasSubstr(repo));
    EXPECT_THAT(error.what(), HasSubstr("1000 listing requests"));
  }
  EXPECT_EQ(hub.requests().size(), 1000u);
  EXPECT_EQ(listingReports, 1000);

  // Width: one listing of more entries than a repository may hold.
  FakeModelHub wide;
  wide.addFile(repo, "tokenizer.model", "g");
  for (int k = 0; k <= DownloadUtils::kMaxListedEntries; ++k)
    wide.addListingEntry(repo, "",
                         {{"path", "f" + std::to_string(k) + ".md"}, {"type", "file"}, {"size", 1}});
  try {
    DownloadUtils(wide, [](auto) {}).downloadRepo(Repo::pocketTts, models);
    ADD_FAILURE() << "an endless listing was accepted";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::listingTooLarge);
    EXPECT_THAT(error.what(), HasSubstr("10000 entries"));
  }
  EXPECT_EQ(wide.requests().size(), 1u);
}

TEST_F(DownloadUtilsTest, HostileListingsEndInDownloadErrorsAndWriteNothingOutside) {
  const fs::path outside = tavrin::testsupport::processSandbox() / "outside-the-models-folder";
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  using Json = tavrin::foundation::Json;
  const int64_t maxSize = DownloadUtils::kFileSizeLimit - 1;
  struct Case {
    const char* what;
    std::vector<Json> entries;
    HuggingFaceDownloadError error;
    const char* link = nullptr;  // a name in the models folder that points outside
    const char* text = nullptr;  // in the error's text, when set
  };
  // The entries name files the family loads: its graphs' companions ("Encoder.onnx.<x>"),
  // and its vocabulary.
  std::vector<Json> manyHuge;
  for (int k = 0; k < 1100; ++k)
    manyHuge.push_back({{"path", "Encoder.onnx.w" + std::to_string(k)}, {"type", "file"}, {"size", maxSize}});
  const Case cases[] = {
      {"a 30,000-character path",
       {{{"path", std::string(30000, 'a') + ".json"}, {"type", "file"}, {"size", 4}}},
       HuggingFaceDownloadError::unsafePath},
      {"size 0 with the hash of other content",
       {{{"path", "Encoder.onnx.data"},
         {"type", "file"},
         {"size", 0},
         {"lfs", {{"oid", std::string(64, 'a')}}}}},
       HuggingFaceDownloadError::invalidFileSize},
      {"a negative size",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", -5}}},
       HuggingFaceDownloadError::invalidFileSize},
      {"size 2^62",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", int64_t{1} << 62}}},
       HuggingFaceDownloadError::invalidFileSize},
      {"no size",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}}},
       HuggingFaceDownloadError::invalidFileSize,
       nullptr,
       "Refused Encoder.onnx.data: its listing gives no size"},
      {"a size of no whole number",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", 1.5}}},
       HuggingFaceDownloadError::invalidFileSize,
       nullptr,
       "Refused the listed size 1.5 of Encoder.onnx.data: it is not a whole number"},
      {"a size as text",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", "4"}}},
       HuggingFaceDownloadError::invalidFileSize,
       nullptr,
       "Refused the listed size \"4\" of Encoder.onnx.data: it is not a whole number"},
      {"a size of 2^64 - 1",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", ~uint64_t{0}}}},
       HuggingFaceDownloadError::invalidFileSize,
       nullptr,
       "Refused the listed size 18446744073709551615 of Encoder.onnx.data"},
      {"sizes that add up beyond counting", manyHuge, HuggingFaceDownloadError::listingTooLarge},
      {"more than the disk holds",
       {{{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", maxSize}}},
       HuggingFaceDownloadError::insufficientSpace},
      {"a file, then a file below it",
       {{{"path", "Encoder.onnx.a"}, {"type", "file"}, {"size", 4}},
        {{"path", "Encoder.onnx.a/b"}, {"type", "file"}, {"size", 4}}},
       HuggingFaceDownloadError::downloadFailed},
      {"a symlinked destination",
       {{{"path", "parakeet_vocab.json"}, {"type", "file"}, {"size", 4}}},
       HuggingFaceDownloadError::unsafePath,
       "parakeet_vocab.json"},
      {"an empty file at a symlinked destination",
       {{{"path", "Encoder.onnx.empty"}, {"type", "file"}, {"size", 0}}},
       HuggingFaceDownloadError::unsafePath,
       "Encoder.onnx.empty"},
      {"a file below a symlinked folder",
       {{{"path", "Encoder.onnx.parts/x"}, {"type", "file"}, {"size", 4}}},
       HuggingFaceDownloadError::unsafePath,
       "Encoder.onnx.parts"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "precious.txt") << "the user's own file";
    FakeModelHub hostile;
    for (const char* name : {"Preprocessor.onnx", "Encoder.onnx", "Decoder.onnx", "JointDecision.onnx"})
      hostile.addFile(kParakeet, name, "graph");
    for (const char* path :
         {"Encoder.onnx.a", "Encoder.onnx.a/b", "parakeet_vocab.json", "Encoder.onnx.parts/x"})
      hostile.addFile(kParakeet, path, "json");
    for (const auto& entry : c.entries) hostile.addListingEntry(kParakeet, "", entry);
    if (c.link) {
      fs::create_directories(folder);
      const bool toFolder = std::string(c.link) == "Encoder.onnx.parts";
      fs::create_symlink(toFolder ? outside : outside / "precious.txt", folder / c.link);
    }
    try {
      DownloadUtils(hostile, [](auto) {}).downloadRepo(Repo::parakeet, models);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), c.error) << c.what << ": " << error.what();
      if (c.text) {
        EXPECT_THAT(error.what(), HasSubstr(c.text)) << c.what;
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.what << ": not a download error: " << error.what();
    }
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"precious.txt"}) << c.what;
    EXPECT_EQ(vocalframe::testing::readWholeFile(outside / "precious.txt"), "the user's own file") << c.what;
  }
}

// A file the download fetches relies on its listed SHA-256: one that is not 64 hexadecimal
// digits (in either case) is refused with the file and the value it was listed with, shown
// bounded and escaped. What the download relies on of no file (the hash of a file it does not
// fetch, a folder's object id, whatever its form) is passed over.
TEST_F(DownloadUtilsTest, AListedHashOfAnotherFormIsRefusedByNameWhereTheDownloadReliesOnIt) {
  using Json = tavrin::foundation::Json;
  struct Case {
    Json entry;
    std::optional<std::string> text;  // nothing: passed over, and the download succeeds
  };
  const auto weights = [](const Json& lfsOid) -> Json {
    return {{"path", "Encoder.onnx.data"}, {"type", "file"}, {"size", 4}, {"lfs", {{"oid", lfsOid}}}};
  };
  const Case cases[] = {
      {weights(std::string(63, 'a')), "Refused the listed SHA-256 \"" + std::string(63, 'a') +
                                          "\" of Encoder.onnx.data: it is not 64 hexadecimal digits"},
      {weights(std::string(64, 'g')),
       "Refused the listed SHA-256 \"" + std::string(64, 'g') + "\" of Encoder.onnx.data"},
      {weights("sha256:\x1b[2J\n" + std::string(5000, 'f')),
       "Refused the listed SHA-256 \"sha256:\\x1b[2J\\n" + std::string(281, 'f') +
           "...\" of Encoder.onnx.data"},
      // A value of no string at all is as malformed, never a missing hash.
      {weights(1234), "Refused the listed SHA-256 \"1234\" of Encoder.onnx.data"},
      {weights(nullptr), "Refused the listed SHA-256 \"null\" of Encoder.onnx.data"},
      {weights({{"sha256", std::string(64, 'a')}}),
       "Refused the listed SHA-256 \"{\"sha256\":\"" + std::string(64, 'a') + "\"}\" of Encoder.onnx.data"},
      {{{"path", "README.md"}, {"type", "file"}, {"size", 4}, {"lfs", {{"oid", "not a hash"}}}},
       std::nullopt},
      {{{"path", "README.md"}, {"type", "file"}, {"size", 4}, {"lfs", {{"oid", nullptr}}}}, std::nullopt},
      {{{"path", "Encoder.onnx.parts"}, {"type", "directory"}, {"oid", "tree \n" + std::string(5000, 'f')}},
       std::nullopt},
      {{{"path", "notes"}, {"type", "directory"}, {"oid", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.dump().substr(0, 100));
    FakeModelHub listing;
    for (const char* name : {"Preprocessor.onnx", "Encoder.onnx", "Decoder.onnx", "JointDecision.onnx"})
      listing.addFile(kParakeet, name, "graph");
    listing.addListingEntry(kParakeet, "", c.entry);
    fs::remove_all(models);
    try {
      DownloadUtils(listing, [](auto) {}).downloadRepo(Repo::parakeet, models);
      EXPECT_FALSE(c.text) << "accepted";
      EXPECT_TRUE(fs::exists(models / "parakeet-tdt-0.6b-v3-onnx" / "Encoder.onnx"));
    } catch (const HuggingFaceDownloadException& error) {
      ASSERT_TRUE(c.text) << error.what();
      EXPECT_EQ(error.code(), HuggingFaceDownloadError::invalidListedHash) << error.what();
      EXPECT_THAT(error.what(), HasSubstr(*c.text));
      EXPECT_FALSE(fs::exists(models / "parakeet-tdt-0.6b-v3-onnx" / "Encoder.onnx"));
    }
  }
}

TEST_F(DownloadUtilsTest, TheFreeSpaceCheckNamesBothFigures) {
  addParakeet();
  hub.addFile(kParakeet, "Encoder.onnx.data", "w", int64_t{1} << 50);
  try {
    downloader().downloadRepo(Repo::parakeet, models);
    ADD_FAILURE() << "a petabyte was accepted";
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::insufficientSpace);
    const auto freeBytes = fs::space(models).available;
    // The listing's bytes: the petabyte and the other files of addParakeet.
    const int64_t listed = (int64_t{1} << 50) + 26 + 13 + 21 + 27 + 2;
    EXPECT_THAT(error.what(), HasSubstr("Not enough disk space for " + kParakeet + ": the download needs " +
                                        tavrin::foundation::fileByteCountText(listed)));
    EXPECT_THAT(error.what(), HasSubstr(" free, but the disk has "));
    EXPECT_GT(freeBytes, 0u);
  }
  // Nothing was fetched before the check.
  for (const auto& request : hub.requests()) EXPECT_THAT(request.url, HasSubstr("/api/models/"));
}

TEST_F(DownloadUtilsTest, AStopDuringTheBackOffLeavesTheFolderEmptyAndTheNextDownloadGoesOn) {
  addParakeet();
  const std::string encoder = hub.fileURL(kParakeet, "Encoder.onnx");
  hub.script(encoder, {Answer::withStatus(503), Answer::withStatus(503)});
  std::stop_source stop;
  DownloadUtils utils(
      hub,
      [&](std::chrono::duration<double> wait) {
        waits.push_back(wait.count());
        stop.request_stop();  // the user cancels while the downloader waits
      },
      stop.get_token());
  EXPECT_THROW(utils.downloadRepo(Repo::parakeet, models), tavrin::runtime::CancellationError);
  EXPECT_EQ(waits, std::vector<double>{1.0});
  EXPECT_EQ(hub.requestsTo(encoder), 1u);
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{".partial"}) << "no model file before all arrived";

  downloader().downloadRepo(Repo::parakeet, models);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "Decoder.onnx")), 1u) << "what arrived is kept";
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Encoder.onnx"), "encoder graph");
  EXPECT_EQ(namesIn(folder),
            (std::vector<std::string>{"Decoder.onnx", "Encoder.onnx", "Encoder.onnx.data",
                                      "JointDecision.onnx", "Preprocessor.onnx", "parakeet_vocab.json"}));
}

TEST_F(DownloadUtilsTest, PlainFetchesRetryEverythingOrNothing) {
  hub.addFile(kParakeet, "config.json", "{}");
  const std::string url = hub.fileURL(kParakeet, "config.json");
  hub.script(url, {Answer::withStatus(404)});
  EXPECT_EQ(downloader().fetchData(url).statusCode, 404);
  EXPECT_EQ(downloader().fetchData(url).body, "{}");

  hub.script(url, {Answer::withStatus(404), Answer::dropped(), Answer::withStatus(503)});
  EXPECT_EQ(downloader().fetchDataRetryingAll(url, "config", 4, 0.5), "{}");
  EXPECT_EQ(waits, (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_THAT(log.messages(),
              Contains("Download attempt 3 for config failed: Hugging Face rate limit encountered: "
                       "HTTP 503. Retrying in 2.0s."));
  hub.script(url, {Answer::withStatus(500), Answer::withStatus(500)});
  EXPECT_THROW(downloader().fetchDataRetryingAll(url, "config", 2, 1.0), HuggingFaceDownloadException);
}

// A listing without a required file fails before any byte is fetched, and no other file
// enters the folder.
TEST_F(DownloadUtilsTest, MissingRequiredFileFailsTheDownloadAndLeavesTheFolderEmpty) {
  hub.addFile(kParakeet, "Encoder.onnx", "graph");
  try {
    downloader().downloadRepo(Repo::parakeet, models);
    ADD_FAILURE();
  } catch (const HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.code(), HuggingFaceDownloadError::modelNotFound);
    EXPECT_THAT(error.what(), ::testing::StartsWith("Model file not found: "));
    EXPECT_THAT(error.what(), HasSubstr(" is not in the listing of " + kParakeet));
  }
  EXPECT_EQ(namesIn(models / "parakeet-tdt-0.6b-v3-onnx"), std::vector<std::string>{});
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "Encoder.onnx")), 0u);
}

TEST_F(DownloadUtilsTest, ProgressLinesEveryTenFilesSkippedOnesSilent) {
  const std::string repo = "Wespeaker/wespeaker-voxceleb-resnet34-LM";
  const std::string graph = "voxceleb_resnet34_LM.onnx";
  hub.addFile(repo, graph, "graph");
  // The graph's external weights in 24 parts, all of them fetched.
  for (int i = 1; i < 25; ++i)
    hub.addFile(repo, graph + ".w" + std::string(i < 10 ? "0" : "") + std::to_string(i), "w");
  // Listing order puts the ninth part tenth: present already, so no line for 10.
  fs::create_directories(models / "wespeaker-voxceleb-resnet34-LM");
  std::ofstream(models / "wespeaker-voxceleb-resnet34-LM" / (graph + ".w09")) << "w";
  downloader().downloadRepo(Repo::speakerEmbedding, models);
  std::vector<std::string> lines;
  for (const auto& message : log.messages()) {
    if (message.starts_with("Downloaded ") && message.find('/') != std::string::npos)
      lines.push_back(message);
  }
  EXPECT_THAT(lines, ElementsAre("Downloaded 20/25 files", "Downloaded 25/25 files"));
}

TEST_F(DownloadUtilsTest, TokenHeaderTakesTheFirstVariableSetEvenEmpty) {
  addParakeet();
  ::setenv("HF_TOKEN", "", 1);
  ::setenv("HUGGING_FACE_HUB_TOKEN", "secret", 1);
  downloader().downloadRepo(Repo::parakeet, models);
  ASSERT_FALSE(hub.requests().empty());
  EXPECT_THAT(hub.requests()[0].headers,
              ElementsAre(std::pair<std::string, std::string>("Authorization", "Bearer ")));
  for (const auto& message : log.messages()) EXPECT_EQ(message.find("secret"), std::string::npos);
}

TEST(RepoDownloadProgress, FractionNeedsBytesAndStaysWithinOne) {
  DownloadUtils::RepoDownloadProgress progress;
  EXPECT_FALSE(progress.fractionCompleted().has_value());
  progress.totalBytes = 10;
  progress.completedBytes = 15;
  EXPECT_EQ(progress.fractionCompleted(), 1.0);
}

}  // namespace
}  // namespace vocalframe::foundation
