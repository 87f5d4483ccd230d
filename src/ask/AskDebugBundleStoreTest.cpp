#include "ask/AskDebugBundleStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::ask {
namespace {

namespace fs = std::filesystem;
using testsupport::runCommand;
using testsupport::shellQuoted;

// 2026-12-10T11:09:05Z
const runtime::WallTime kNow{std::chrono::seconds{1'796'900'945}};

class AskDebugBundleStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::processSandbox() / "Tavrin" / "Compose Diagnostics" /
           testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  static AskDebugBundleStore::BundleInput input(std::string turnId = "9F1C2B7E-44A0-4C6B-9A51-0D3E2F1A7B88") {
    AskDebugBundleStore::BundleInput in;
    in.request.contractVersion = "compose-draft-v1";
    in.request.turnId = std::move(turnId);
    in.request.utterance = "reply to her";
    in.rawTranscript = "reply to her";
    in.sanitizedTranscript = "Reply to her.";
    in.effectiveCommandInput = "reply to her";
    in.captureMetadata = {{"action", "dictate"}, {"selectionStatus", "missing"}};
    return in;
  }

  // A value of a JSON file read by an independent reader.
  static std::string jsonValue(const fs::path& file, const std::string& expression) {
    const auto result =
        runCommand("/usr/bin/python3 -c " +
                   shellQuoted("import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(" +
                               expression + "))") +
                   " " + shellQuoted(file.string()));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string out = result.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static unsigned mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }

  fs::path root;
};

TEST_F(AskDebugBundleStoreTest, WritesTheTurnWithItsScreenshotMovedOutPrivately) {
  auto in = input();
  in.request.context.emplace();
  in.request.context->appName = "Evolution";
  in.request.context->selectedText = "the whole selection";
  in.request.context->screenshot = backend::TavrinAssistantScreenshot{
      "window", "image/png", "iVBORw0=", 4, 3, 5, std::nullopt, "Evolution", "Inbox"};
  in.request.diagnostics = backend::TavrinAskDraftDiagnostics{true};
  in.response = backend::TavrinAskDraftResponse{"compose-draft-v1", in.request.turnId};
  in.error = AskDebugBundleStore::ErrorSnapshot{"Failed: bad token Bearer abc.def-ghi_jkl", "unauthorized",
                                                std::nullopt, "req-1"};
  in.latencyMs = 812.5;
  const fs::path folder = AskDebugBundleStore::writeBundle(in, root, kNow);

  EXPECT_EQ(folder.filename(), "20261210-110905-9F1C2B7E-44A");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files.push_back(entry.path().filename());
    EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"error.json", "manifest.json", "request-context.json",
                                             "response.json", "screenshot.png"}));
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(root), 0700u);
  EXPECT_EQ(runCommand("base64 " + shellQuoted((folder / "screenshot.png").string())).output, "iVBORw0=\n");

  const fs::path request = folder / "request-context.json";
  EXPECT_EQ(jsonValue(request, "d['request']['context']['screenshot']['base64Data']"),
            "\"<stored in screenshot.png>\"");
  EXPECT_EQ(jsonValue(request, "d['request']['context']['selectedText']"), "\"the whole selection\"");
  EXPECT_EQ(jsonValue(request, "d['captureMetadata']"),
            R"({"action": "dictate", "selectionStatus": "missing"})");
  EXPECT_EQ(
      jsonValue(folder / "error.json", "d"),
      R"({"error": {"cloudErrorCode": "unauthorized", "message": "Failed: bad token Bearer <redacted>", "requestID": "req-1"}, "latencyMs": 812.5})");
  const fs::path manifest = folder / "manifest.json";
  EXPECT_EQ(
      jsonValue(manifest, "[d['schemaVersion'], d['createdAt'], d['turnID'], d['outcome'], d['appName']]"),
      R"([1, "2026-12-10T11:09:05Z", "9F1C2B7E-44A0-4C6B-9A51-0D3E2F1A7B88", "error", "Evolution"])");
  EXPECT_EQ(
      jsonValue(manifest, "[d['screenshot']['filename'], d['screenshot']['byteCount'], d['diagnostics']]"),
      R"(["screenshot.png", 5, {"braintrustUploadRequested": true, "localBundleSaved": true}])");
  std::ifstream text(manifest);
  const std::string raw{std::istreambuf_iterator<char>(text), {}};
  EXPECT_NE(raw.find("\n  \"appName\""), std::string::npos) << "pretty-printed, sorted keys:\n" << raw;
}

TEST_F(AskDebugBundleStoreTest, OptionalPartsAreLeftOut) {
  struct Case {
    const char* name;
    const char* turnId;
    std::optional<backend::TavrinAssistantScreenshot> screenshot;
    const char* folderSuffix;
    std::vector<std::string> files;
  };
  const auto shot = [](std::string mediaType, std::string data) {
    return backend::TavrinAssistantScreenshot{"window", std::move(mediaType), std::move(data), 1, 1, 3};
  };
  const std::vector<Case> cases = {
      {"no context", "a b/c", std::nullopt, "-a-b-c", {"manifest.json", "request-context.json"}},
      {"jpeg",
       "t1",
       shot("image/jpeg", "QUJD"),
       "-t1",
       {"manifest.json", "request-context.json", "screenshot.jpg"}},
      {"upper-case png",
       "t2",
       shot("IMAGE/PNG", "QUJD"),
       "-t2",
       {"manifest.json", "request-context.json", "screenshot.jpg"}},
      {"line break in base64",
       "t3",
       shot("image/png", "QU\nJD"),
       "-t3",
       {"manifest.json", "request-context.json"}},
      {"empty turn", "", std::nullopt, "-", {"manifest.json", "request-context.json"}},
  };
  for (const auto& c : cases) {
    auto in = input(c.turnId);
    if (c.screenshot) {
      in.request.context.emplace();
      in.request.context->screenshot = c.screenshot;
    }
    const fs::path folder = AskDebugBundleStore::writeBundle(in, root, kNow);
    EXPECT_TRUE(folder.filename().string().ends_with(c.folderSuffix)) << c.name << ": " << folder;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << c.name;
    const fs::path manifest = folder / "manifest.json";
    EXPECT_EQ(jsonValue(manifest, "[k for k in ('appName','screenshot') if k in d] + [d['outcome']]"),
              c.files.size() == 3 ? R"(["screenshot", "response"])" : R"(["response"])")
        << c.name;
    if (std::string(c.name) == "line break in base64") {
      EXPECT_EQ(
          jsonValue(folder / "request-context.json", "d['request']['context']['screenshot']['base64Data']"),
          "\"QU\\nJD\"");
    }
    fs::remove_all(folder);
  }
}

TEST_F(AskDebugBundleStoreTest, PruningKeepsTheTwentyNewestOfTheLastDay) {
  fs::create_directories(root);
  const auto touch = [&](const std::string& name, const std::string& date) {
    fs::create_directories(root / name);
    EXPECT_EQ(
        runCommand("touch -d " + shellQuoted(date) + " " + shellQuoted((root / name).string())).exitCode, 0);
  };
  for (int i = 0; i < 25; ++i)
    touch("old-" + std::to_string(100 + i), "2026-12-10T10:" + std::to_string(10 + i) + ":00Z");
  std::ofstream(root / "plain-file") << "x";
  touch(".hidden", "2020-01-01T00:00:00Z");
  AskDebugBundleStore::pruneBundles(root, kNow);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 22u);
  EXPECT_EQ(left[0], ".hidden");
  EXPECT_EQ(left[1], "old-105") << "the five oldest folders went";
  EXPECT_EQ(left.back(), "plain-file");

  AskDebugBundleStore::deleteAllBundles(root);
  touch("day-old", "2026-12-09T11:09:05Z");
  touch("day-and-a-second-old", "2026-12-09T11:09:04Z");
  touch("fresh", "2026-12-10T11:00:00Z");
  AskDebugBundleStore::pruneBundles(root, kNow);
  EXPECT_TRUE(fs::exists(root / "day-old"));
  EXPECT_TRUE(fs::exists(root / "fresh"));
  EXPECT_FALSE(fs::exists(root / "day-and-a-second-old"));
}

TEST_F(AskDebugBundleStoreTest, DeletingAllLeavesAnEmptyPrivateRoot) {
  AskDebugBundleStore::deleteAllBundles(root);
  EXPECT_TRUE(fs::is_empty(root));
  AskDebugBundleStore::writeBundle(input(), root, kNow);
  AskDebugBundleStore::deleteAllBundles(root);
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_EQ(mode(root), 0700u);
}

}  // namespace
}  // namespace tavrin::ask
