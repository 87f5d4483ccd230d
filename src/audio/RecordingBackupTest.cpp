#include "audio/RecordingBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "foundation/ChildProcess.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::audio {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecordingBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::processSandbox() / "backups" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
  }
  std::string saveSeconds(double seconds) {
    return RecordingBackup::save(std::vector<float>(static_cast<std::size_t>(seconds * 16'000), 0.25F),
                                 folder, clock, random);
  }
  void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> listed() {
    std::vector<std::string> ids;
    for (const auto& [id, metadata] : RecordingBackup::loadPendingRecordings(folder)) ids.push_back(id);
    return ids;
  }

  fs::path folder;
  runtime::ManualClock clock;
  foundation::SeededRandomSource random{7};
};

TEST_F(RecordingBackupTest, SavesRawSamplesAndTheirDescription) {
  const std::string id = saveSeconds(1);
  EXPECT_EQ(id.size(), 36U);
  EXPECT_EQ(fs::file_size(folder / (id + ".raw")), 64'000U);
  const auto pending = RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].second,
            (RecordingBackup::Metadata{id, clock.now(), 16'000, 16'000, 1.0, std::nullopt, std::nullopt}));
  std::ifstream description(folder / (id + ".json"));
  const std::string json((std::istreambuf_iterator<char>(description)), {});
  EXPECT_NE(json.find("\"createdAt\":" + std::to_string(static_cast<long long>(
                                             foundation::referenceSecondsFromDate(clock.now())))),
            std::string::npos)
      << json;
  const auto samples = RecordingBackup::loadSamples(id, folder);
  EXPECT_EQ(samples, std::vector<float>(16'000, 0.25F));
}

TEST_F(RecordingBackupTest, EmptySamplesTouchNothing) {
  try {
    RecordingBackup::save({}, folder, clock, random);
    FAIL();
  } catch (const RecordingBackup::BackupError& error) {
    EXPECT_EQ(error, RecordingBackup::BackupError::emptySamples());
    EXPECT_STREQ(error.what(), "No audio samples available to back up");
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A recording is offered to the recovery whatever its age; the sweep removes backups a day
// old, except those its caller keeps (the ones still owed a recovery).
TEST_F(RecordingBackupTest, ListingOffersOldBackupsAndTheSweepRemovesThemUnlessKept) {
  const std::string old = saveSeconds(0.5);
  const std::string keptOld = saveSeconds(0.5);
  clock.advance(2h);
  const std::string young = saveSeconds(0.5);
  clock.advance(23h);  // old and keptOld are 25 hours old, young 23
  EXPECT_EQ(listed().size(), 3U);
  RecordingBackup::pendingBackups(folder, clock, [&](const std::string& id) { return id == keptOld; });
  EXPECT_FALSE(fs::exists(folder / (old + ".json")));
  EXPECT_FALSE(fs::exists(folder / (old + ".raw")));
  EXPECT_TRUE(fs::exists(folder / (keptOld + ".raw")));
  EXPECT_TRUE(fs::exists(folder / (young + ".raw")));
}

TEST_F(RecordingBackupTest, TheSweepRemovesTemporaryFilesOfKilledWrites) {
  const std::string kept = saveSeconds(0.5);
  const fs::path leftover = folder / ("." + kept + ".raw.tmp-Qx81Zc");
  const fs::path inProgress = folder / ".0F6B2A3C-0000-4000-8000-000000000000.raw.tmp-Ab12Cd";
  writeText(leftover, std::string(64'000, '\0'));
  writeText(inProgress, std::string(64'000, '\0'));
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - 2min);
  RecordingBackup::pendingBackups(folder, clock);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(inProgress)) << "a write may still be under way";
  EXPECT_EQ(listed(), std::vector<std::string>{kept});
}

TEST_F(RecordingBackupTest, ListsNewestFirst) {
  const std::string first = saveSeconds(0.1);
  clock.advance(1s);
  const std::string second = saveSeconds(0.1);
  EXPECT_EQ(listed(), (std::vector<std::string>{second, first}));
}

TEST_F(RecordingBackupTest, OrphansAndMismatchedFiles) {
  const std::string kept = saveSeconds(1);
  fs::create_directories(folder);
  writeText(folder / "ORPHAN.raw", "abcd");
  writeText(folder / "LONELY.json", "{}");
  fs::resize_file(folder / (kept + ".raw"), 63'999);
  try {
    RecordingBackup::loadSamples(kept, folder);
    FAIL();
  } catch (const RecordingBackup::BackupError& error) {
    EXPECT_STREQ(error.what(), "Backup size mismatch: expected 64000 bytes, got 63999");
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(fs::exists(folder / "ORPHAN.raw"));
  EXPECT_FALSE(fs::exists(folder / "LONELY.json"));
  EXPECT_FALSE(fs::exists(folder / (kept + ".raw")));
}

TEST_F(RecordingBackupTest, AnUnreadableDescriptionIsRebuiltFromIntactSamples) {
  const std::string id = saveSeconds(1);
  writeText(folder / (id + ".json"), "{\"id\": tru");
  const auto pending = RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].first, id);
  EXPECT_EQ(pending[0].second.sampleCount, 16'000);
  EXPECT_EQ(pending[0].second.durationSeconds, 1.0);
  EXPECT_EQ(RecordingBackup::loadSamples(id, folder).size(), 16'000U);
}

TEST_F(RecordingBackupTest, AnUnreadableDescriptionWithoutUsableSamplesIsLeftAlone) {
  struct Case {
    std::string identifier;
    std::string raw;
  };
  const std::vector<Case> cases = {
      {"not-a-uuid", "abcd"},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", ""},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier + "/" + std::to_string(c.raw.size()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeText(folder / (c.identifier + ".json"), "garbage");
    writeText(folder / (c.identifier + ".raw"), c.raw);
    EXPECT_TRUE(listed().empty());
    RecordingBackup::pendingBackups(folder, clock);
    EXPECT_TRUE(fs::exists(folder / (c.identifier + ".json")));
    EXPECT_TRUE(fs::exists(folder / (c.identifier + ".raw")));
  }
}

TEST_F(RecordingBackupTest, AMissingFolderListsNothingAndStaysMissing) {
  EXPECT_TRUE(listed().empty());
  RecordingBackup::pendingBackups(folder, clock);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RecordingBackupTest, AnAbsurdSampleCountIsASizeMismatch) {
  const std::string id = saveSeconds(0.1);
  writeText(folder / (id + ".json"),
            "{\"id\":\"" + id +
                "\",\"createdAt\":0,\"sampleCount\":9223372036854775807,\"sampleRate\":16000," +
                "\"durationSeconds\":1}");
  EXPECT_THROW(RecordingBackup::loadSamples(id, folder), RecordingBackup::BackupError);
}

// A growing backup counts what its raw file holds: a crash can leave it at any length,
// even in the middle of a sample, and the description never follows the appends.
TEST_F(RecordingBackupTest, AGrowingBackupCountsTheWholeSamplesItsFileHolds) {
  const std::string id = RecordingBackup::startGrowing(folder, clock, random);
  EXPECT_TRUE(listed().empty()) << "nothing flushed yet: not offered";
  RecordingBackup::pendingBackups(folder, clock);
  EXPECT_TRUE(fs::exists(folder / (id + ".json"))) << "and not removed while it may still grow";
  RecordingBackup::appendToGrowing(id, std::vector<float>(16'000, 0.5F), folder);
  RecordingBackup::appendToGrowing(id, std::vector<float>(8'000, -0.5F), folder);
  std::ofstream(folder / (id + ".raw"), std::ios::binary | std::ios::app) << "ab";  // a cut sample
  const auto pending = RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].second.sampleCount, 24'000);
  EXPECT_EQ(pending[0].second.durationSeconds, 1.5);
  EXPECT_EQ(pending[0].second.recordingInProgress, true);
  const auto samples = RecordingBackup::loadSamples(id, folder);
  ASSERT_EQ(samples.size(), 24'000U);
  EXPECT_EQ(samples.front(), 0.5F);
  EXPECT_EQ(samples.back(), -0.5F);
  RecordingBackup::remove(id, folder);
  EXPECT_TRUE(listed().empty());
}

// The whole backup a stop writes names the parts of the same recording it replaces (the
// growing backup, the part kept over a stall restart): a kill before their removal leaves
// them on disk, and the listing removes them instead of offering the recording twice. A whole
// backup that is not intact replaces nothing.
TEST_F(RecordingBackupTest, AnIntactWholeBackupReplacesThePartsItNames) {
  for (const bool intact : {true, false}) {
    SCOPED_TRACE(intact ? "intact" : "cut short");
    fs::remove_all(folder);
    const std::string growing = RecordingBackup::startGrowing(folder, clock, random);
    RecordingBackup::appendToGrowing(growing, std::vector<float>(16'000, 0.5F), folder);
    const std::string part = saveSeconds(0.5);
    clock.advance(1s);
    const std::string whole =
        RecordingBackup::save(std::vector<float>(40'000, 0.5F), folder, clock, random, {growing, part});
    const std::string other = saveSeconds(0.5);
    if (!intact) fs::resize_file(folder / (whole + ".raw"), 1'000);
    const auto ids = listed();
    if (intact) {
      EXPECT_EQ(ids, (std::vector<std::string>{whole, other}));
      for (const auto& gone : {growing, part}) {
        EXPECT_FALSE(fs::exists(folder / (gone + ".raw")));
        EXPECT_FALSE(fs::exists(folder / (gone + ".json")));
      }
    } else {
      EXPECT_EQ(ids.size(), 3U);
      EXPECT_EQ(std::count(ids.begin(), ids.end(), whole), 0);
    }
  }
}

// Descriptions damaged so that a backup names itself, or two backups name each other, as
// the parts they replace: no recording is lost over it, while a real chain of replacements
// (a stall part that replaced its growing backup, both replaced by the whole recording's)
// still leaves the whole one alone.
TEST_F(RecordingBackupTest, ADamagedDescriptionNeverReplacesItsOwnRecording) {
  const auto nameAsReplaced = [&](const std::string& id, std::vector<std::string> parts) {
    auto description = foundation::parseJson(readText(folder / (id + ".json")));
    description["supersedes"] = parts;
    writeText(folder / (id + ".json"), foundation::writeJson(description));
  };
  struct Case {
    std::string name;
    // Backups 0 to 2 name these among themselves (by index).
    std::vector<std::vector<std::size_t>> replaces;
    std::vector<bool> listed;
  };
  const std::vector<Case> cases = {
      {"itself", {{0}, {}, {}}, {true, true, true}},
      {"each other", {{1}, {0}, {}}, {true, true, true}},
      {"itself and another", {{0, 1}, {}, {}}, {true, false, true}},
      {"a chain", {{1}, {2}, {}}, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(saveSeconds(0.5));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::vector<std::string> parts;
      for (const auto part : c.replaces[i]) parts.push_back(ids[part]);
      if (!parts.empty()) nameAsReplaced(ids[i], parts);
    }
    const auto now = listed();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(std::count(now.begin(), now.end(), ids[i]) == 1, c.listed[i]) << i;
      EXPECT_EQ(fs::exists(folder / (ids[i] + ".raw")), c.listed[i]) << i;
    }
  }
}

// A description that cannot be read is rebuilt from its samples and no longer names the parts
// it replaced. When it is the whole recording's, its parts (the part kept over a stall
// restart, the growing backup), whose samples lie within its own, are removed instead of
// being recovered a second time; when it is a part's, beside a whole backup that names no
// parts, the part goes the same way. A backup of other audio stays.
TEST_F(RecordingBackupTest, ARebuiltDescriptionStillReplacesThePartsOfItsRecording) {
  const auto speech = [](std::size_t count, float start) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = start + static_cast<float>(i) * 1e-5F;
    return samples;
  };
  struct Case {
    std::string name;
    bool wholeDamaged;  // else the growing backup's description, the whole one naming no parts
  };
  for (const Case& c : {Case{"the whole recording's", true}, Case{"the growing part's", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    const auto before = speech(8'000, 0.1F);
    const auto after = speech(12'000, -0.3F);
    auto all = before;
    all.insert(all.end(), after.begin(), after.end());
    std::vector<std::string> parts;
    if (c.wholeDamaged) parts.push_back(RecordingBackup::save(before, folder, clock, random));
    const std::string growing = RecordingBackup::startGrowing(folder, clock, random);
    RecordingBackup::appendToGrowing(growing, c.wholeDamaged ? after : all, folder);
    parts.push_back(growing);
    clock.advance(1s);
    const std::string whole = RecordingBackup::save(all, folder, clock, random,
                                                    c.wholeDamaged ? parts : std::vector<std::string>{});
    const std::string other = RecordingBackup::save(speech(6'000, 0.2F), folder, clock, random);
    writeText(folder / ((c.wholeDamaged ? whole : growing) + ".json"), "{\"id\": tru");

    auto ids = listed();
    std::ranges::sort(ids);
    auto expected = std::vector<std::string>{whole, other};
    std::ranges::sort(expected);
    EXPECT_EQ(ids, expected);
    for (const auto& gone : parts) EXPECT_FALSE(fs::exists(folder / (gone + ".raw"))) << gone;
    EXPECT_EQ(RecordingBackup::loadSamples(whole, folder), all);
  }
}

// Run only as the child of the test below, which names the folder; the process is killed at
// the moment TAVRIN_TEST_KILL_AT names.
TEST(RecordingBackupChild, DISABLED_StartsAGrowingBackupAndFlushesTwoSeconds) {
  const char* folder = std::getenv("TAVRIN_TEST_BACKUP_FOLDER");
  ASSERT_NE(folder, nullptr);
  const auto id = RecordingBackup::startGrowing(folder);
  RecordingBackup::appendToGrowing(id, std::vector<float>(32'000, 0.5F), folder);
}

// A kill at a recording's first flush, after the first of its backup's files is in place,
// never leaves a raw file without its description (which the next launch would remove as the
// leftover of a killed write, with whatever audio reached it).
TEST_F(RecordingBackupTest, AKillAtTheFirstFlushLeavesNoRawFileWithoutItsDescription) {
  std::error_code error;
  const auto self = fs::read_symlink("/proc/self/exe", error);
  ASSERT_FALSE(error);
  const auto child = foundation::runAndCollect(
      "/usr/bin/env",
      {"TAVRIN_TEST_KILL_AT=growing-backup.described", "TAVRIN_TEST_BACKUP_FOLDER=" + folder.string(),
       self.string(), "--gtest_also_run_disabled_tests",
       "--gtest_filter=RecordingBackupChild.DISABLED_StartsAGrowingBackupAndFlushesTwoSeconds"});
  ASSERT_EQ(child.exitStatus, 128 + 9) << "not killed at its first file\n" << child.output;
  std::vector<fs::path> raws;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".raw") raws.push_back(entry.path());
  for (const auto& raw : raws)
    EXPECT_TRUE(fs::exists(fs::path(raw).replace_extension(".json"))) << raw << " has no description";
  EXPECT_TRUE(listed().empty()) << "nothing was flushed";

  // Once its first two seconds are flushed, they are offered to the recovery.
  fs::remove_all(folder);
  const auto flushed = foundation::runAndCollect(
      "/usr/bin/env",
      {"TAVRIN_TEST_BACKUP_FOLDER=" + folder.string(), self.string(), "--gtest_also_run_disabled_tests",
       "--gtest_filter=RecordingBackupChild.DISABLED_StartsAGrowingBackupAndFlushesTwoSeconds"});
  ASSERT_EQ(flushed.exitStatus, 0) << flushed.output;
  const auto pending = RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].second.durationSeconds, 2.0);
}

}  // namespace
}  // namespace tavrin::audio
