#include "library/history/TranscriptionHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>

#include "foundation/DateForms.h"
#include "foundation/FileUserDefaults.h"
#include "foundation/JsonWriter.h"
#include "library/LibraryTestSupport.h"
#include "library/UnreadableCopy.h"
#include "library/history/UnreadableHistoryNotice.h"
#include "runtime/VirtualExecutor.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/FolderMoves.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/StderrCapture.h"

namespace tavrin::library {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::uuidNumber;

const foundation::JsonCodingOptions kHistoryOptions = foundation::JsonCodingOptions::referenceDate();

class TranscriptionHistoryTest : public ::testing::Test {
 protected:
  std::unique_ptr<TranscriptionHistory> makeHistory() {
    return std::make_unique<TranscriptionHistory>(directories, defaults, main, log, spareFolder);
  }
  // The event codes of the errors logged so far.
  std::vector<std::string> loggedErrors() const {
    std::vector<std::string> codes;
    for (const auto& e : log.recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries)) {
      if (e.level == foundation::DiagnosticLog::Level::error) codes.push_back(e.eventCode);
    }
    return codes;
  }
  std::filesystem::path file() const {
    return directories.applicationSupportDirectory / "Tavrin" / "history.json";
  }
  void writeHistoryFile(const std::string& bytes) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  TranscriptionEntry entry(std::uint8_t n, runtime::Duration age = 1h, bool content = false) const {
    TranscriptionEntry e{
        .id = uuidNumber(n),
        .timestamp = main.clock().now() - std::chrono::duration_cast<runtime::WallTime::duration>(age),
        .durationSeconds = 1.5};
    if (content) e.retainedContent = ActivityRetainedContent{.previewText = "text " + std::to_string(n)};
    return e;
  }
  // Where a quit keeps the history's changes in the spare folder.
  std::filesystem::path keptInSpare() const {
    return keptInSpareFor(directories.applicationSupportDirectory);
  }
  // Where a quit on the data folder `dataFolder` keeps the history's changes in the spare folder.
  std::filesystem::path keptInSpareFor(const std::filesystem::path& dataFolder) const {
    return foundation::KeptChangesPlaces{dataFolder / "Tavrin", spareFolder}
        .files("history-unsaved.json")
        .back()
        .file;
  }
  bool nothingKeptInSpare() const {
    return !std::filesystem::exists(spareFolder) || std::filesystem::is_empty(spareFolder);
  }
  std::vector<TranscriptionEntry> fileEntries() const {
    return foundation::decodeJson<std::vector<TranscriptionEntry>>(readFile(file()), kHistoryOptions);
  }
  // The owner's insertion protocol.
  static void insert(TranscriptionHistory& history, TranscriptionEntry e) {
    auto list = history.entries();
    list.insert(list.begin(), std::move(e));
    history.setEntries(std::move(list));
    history.prune();
    history.save();
  }

  std::filesystem::path folder = testing::freshTestFolder();
  foundation::AppDirectories directories{folder / "data", folder / "documents"};
  foundation::InMemoryUserDefaults defaults;
  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  foundation::DiagnosticLog log{testing::testLogOptions(folder, journal)};
  std::filesystem::path spareFolder = folder / "run" / "Tavrin";
};

TEST_F(TranscriptionHistoryTest, StartsEmptyWithoutCreatingAFile) {
  auto history = makeHistory();
  EXPECT_TRUE(history->entries().empty());
  EXPECT_TRUE(history->contentRetentionEnabled());
  EXPECT_EQ(history->fileURL(), file());
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(file()));
  insert(*history, entry(1));
  EXPECT_EQ(fileEntries(), history->entries());
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(TranscriptionHistoryTest, PruneDropsRecordsOfThirtyDaysAndKeepsTheFirstHundred) {
  auto history = makeHistory();
  constexpr auto kMaxAge = std::chrono::seconds(2'592'000);
  history->setEntries({entry(1, kMaxAge), entry(2, kMaxAge - 1s)});
  history->prune();
  ASSERT_EQ(history->entries().size(), 1u);
  EXPECT_EQ(history->entries()[0].id, uuidNumber(2));

  std::vector<TranscriptionEntry> hundred;
  for (std::uint8_t n = 0; n < 100; ++n) hundred.push_back(entry(n, n % 2 ? 1h : 5h));  // out of time order
  history->setEntries(hundred);
  insert(*history, entry(200, 0s));
  const auto list = history->entries();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().id, uuidNumber(200));
  EXPECT_EQ(list.back().id, uuidNumber(98));  // the last one went, whatever its age
  EXPECT_EQ(fileEntries(), list);
}

TEST_F(TranscriptionHistoryTest, LoadingPrunesInMemoryOnly) {
  const std::string stored =
      " " + foundation::encodeJson(std::vector{entry(1), entry(2, 40 * 24h)}, kHistoryOptions);
  writeHistoryFile(stored);
  auto history = makeHistory();
  ASSERT_EQ(history->entries().size(), 1u);
  EXPECT_EQ(readFile(file()), stored);
}

TEST_F(TranscriptionHistoryTest, LoadingWithRetentionOffStripsAndSavesOnlyWhenThereIsContent) {
  defaults.setBool(TranscriptionHistory::kSaveRecentContentKey, false);
  const std::string plain = " " + foundation::encodeJson(std::vector{entry(1)}, kHistoryOptions);
  writeHistoryFile(plain);
  EXPECT_FALSE(makeHistory()->contentRetentionEnabled());
  EXPECT_EQ(readFile(file()), plain);

  writeHistoryFile(foundation::encodeJson(std::vector{entry(1, 1h, true), entry(2)}, kHistoryOptions));
  auto history = makeHistory();
  EXPECT_EQ(history->entries(), (std::vector{entry(1), entry(2)}));
  EXPECT_EQ(fileEntries(), history->entries());
}

TEST_F(TranscriptionHistoryTest, RetentionOffThenOnRemovesContentForGood) {
  auto history = makeHistory();
  insert(*history, entry(1, 1h, true));
  history->setContentRetentionEnabled(false);
  history->stripRetainedContent();
  EXPECT_FALSE(fileEntries()[0].retainedContent);
  history->setContentRetentionEnabled(true);
  history->save();
  EXPECT_FALSE(fileEntries()[0].retainedContent);
}

TEST_F(TranscriptionHistoryTest, FormerLayoutIsConvertedAndWrittenBackPruned) {
  const auto now = foundation::referenceSecondsFromDate(main.clock().now());
  writeHistoryFile(R"([{"id":")" + uuidNumber(1).uuidString() + R"(","text":"hello","timestamp":)" +
                   std::to_string(now - 60) + R"(,"durationSeconds":2,"rawSTTText":"helo"},{"id":")" +
                   uuidNumber(2).uuidString() + R"(","text":"old","timestamp":)" + std::to_string(now - 3e6) +
                   R"(,"durationSeconds":1,"destination":"things"}])");
  auto history = makeHistory();
  ASSERT_EQ(history->entries().size(), 1u);
  EXPECT_EQ(history->entries()[0].retainedContent->copyText, "hello");
  EXPECT_EQ(fileEntries(), history->entries());
}

TEST_F(TranscriptionHistoryTest, UnreadableFileSurvivesTheNextSave) {
  auto bad = foundation::parseJson(foundation::encodeJson(std::vector{entry(1)}, kHistoryOptions));
  bad[0]["eventType"] = "dictated";
  const std::string original = bad.dump();
  writeHistoryFile(original);
  auto history = makeHistory();
  EXPECT_TRUE(history->entries().empty());
  EXPECT_EQ(readFile(file()), "[]") << "rewritten at load without the record kept aside";

  insert(*history, entry(2));
  EXPECT_EQ(fileEntries(), std::vector{entry(2)});
  const auto copies = unreadableCopies(file().parent_path(), "history.json");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(copies[0]), original);
  EXPECT_TRUE(copies[0].filename().string().starts_with("history.json.unreadable-"));
  insert(*history, entry(3));
  EXPECT_EQ(unreadableCopies(file().parent_path(), "history.json").size(), 1u);
}

// Launches on a damaged file: what decodes loads, the rest is kept beside the file once,
// the file is rewritten without it, and the store says how many records and where.
TEST_F(TranscriptionHistoryTest, RecordsThatDoNotDecodeAreKeptAsideAndTheOthersLoad) {
  const auto record = [&](std::uint8_t n) {
    return foundation::parseJson(foundation::encodeJson(entry(n), kHistoryOptions));
  };
  auto wrongType = record(2);
  wrongType["durationSeconds"] = "long";
  auto unknownEvent = record(4);
  unknownEvent["eventType"] = "dictated";
  const auto list = [](std::vector<foundation::Json> records) {
    return foundation::writeJson(foundation::Json(std::move(records)));
  };
  const auto now = foundation::referenceSecondsFromDate(main.clock().now());
  const std::string legacy = R"({"id":")" + uuidNumber(5).uuidString() + R"(","text":"hi","timestamp":)" +
                             std::to_string(now - 60) + R"(,"durationSeconds":2})";
  struct Case {
    std::string name;
    std::string file;
    std::vector<TranscriptionEntry> loaded;
    std::string keptCopy;
    std::optional<std::size_t> count;
  };
  const Case cases[] = {
      {"one field of the wrong type",
       list({record(1), wrongType, record(3)}),
       {entry(1), entry(3)},
       list({wrongType}),
       1},
      {"two bad records beside a former-layout one",
       list({wrongType, foundation::parseJson(legacy), unknownEvent}),
       {TranscriptionHistory::migrateLegacyEntry(
           foundation::decodeJson<LegacyStoredTranscriptionEntry>(legacy, kHistoryOptions), true)},
       list({wrongType, unknownEvent}),
       2},
      {"no list at all", R"({"entries":[)", {}, R"({"entries":[)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file().parent_path());
    writeHistoryFile(c.file);
    auto history = makeHistory();
    EXPECT_EQ(history->entries(), c.loaded);
    EXPECT_EQ(fileEntries(), c.loaded) << "the file keeps only what loads";
    const auto copies = unreadableCopies(file().parent_path(), "history.json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), c.keptCopy);
    EXPECT_EQ(history->unreadableRecords(), (TranscriptionHistory::UnreadableRecords{c.count, copies[0]}));
    const auto logged = log.recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const auto& e) { return e.eventCode == "history.unreadable_kept_aside"; }));

    history.reset();
    auto relaunched = makeHistory();
    EXPECT_EQ(relaunched->entries(), c.loaded);
    EXPECT_EQ(relaunched->unreadableRecords(), std::nullopt) << "told once";
    EXPECT_EQ(unreadableCopies(file().parent_path(), "history.json").size(), 1u);
  }
}

// Copies kept aside by earlier launches stay when another is made: none is removed without
// the user's say.
TEST_F(TranscriptionHistoryTest, AFourthKeptAsideCopyLeavesTheOthers) {
  std::vector<std::filesystem::path> earlier;
  for (int i = 0; i < 3; ++i)
    earlier.push_back(keepUnreadableCopy(file().parent_path(), "history.json", "copy " + std::to_string(i),
                                         main.clock().now() - std::chrono::hours(3 - i)));
  writeHistoryFile(R"({"entries":[)");
  auto history = makeHistory();
  const auto copies = unreadableCopies(file().parent_path(), "history.json");
  ASSERT_EQ(copies.size(), 4U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readFile(earlier[i]), "copy " + std::to_string(i));
  ASSERT_TRUE(history->unreadableRecords());
  EXPECT_EQ(readFile(history->unreadableRecords()->keptCopy), R"({"entries":[)");
}

// At quit on a disk too full for the history file, the records it lacks (a new one, and one
// changed in place) go to a small file of their own: beside the history when that takes it,
// else in the spare folder. The next launch adds them in their places and, once the history
// file holds them, removes that file. When nothing can be written, stderr and the log say
// which records were lost.
TEST_F(TranscriptionHistoryTest, RecordsAFullDiskDidNotTakeAtQuitAreAddedAtTheNextLaunch) {
  struct Case {
    std::string name;
    bool besideBlocked;
    std::uint64_t fileSizeLimit;
    std::optional<std::filesystem::path> keptIn;
  };
  const auto beside = file().parent_path() / "history-unsaved.json";
  const auto spare = keptInSpare();
  const Case cases[] = {
      {"beside the history", false, 2'000, beside},
      {"in the spare folder", true, 2'000, spare},
      {"nowhere", false, 16, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder / "data");
    std::filesystem::remove_all(folder / "run");
    if (c.besideBlocked) std::filesystem::create_directories(beside);
    std::vector<TranscriptionEntry> saved;
    for (std::uint8_t n = 30; n > 0; --n) saved.push_back(entry(n, std::chrono::hours(n), true));
    writeHistoryFile(foundation::encodeJson(saved, kHistoryOptions));
    auto history = makeHistory();
    ASSERT_EQ(history->entries(), saved);
    auto changed = entry(5, std::chrono::hours(5), true);
    changed.retainedContent->previewText = "changed";
    auto added = entry(40, 1min, true);
    const auto logged = [&](std::string_view code) {
      const auto entries = log.recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries);
      return std::ranges::count(entries, code, &foundation::DiagnosticLog::Entry::eventCode);
    };
    const auto keptBefore = logged("history.unsaved_kept");
    const auto lostBefore = logged("history.unsaved_lost");
    std::string said;
    {
      testsupport::FileSizeLimit full(c.fileSizeLimit);
      testsupport::StderrCapture stderrLines;
      history->updateEntry(changed);
      insert(*history, added);
      ASSERT_TRUE(history->saveFailure());
      EXPECT_EQ(history->keepUnsavedChanges(), c.keptIn.has_value());
      said = stderrLines.finish();
    }
    EXPECT_EQ(fileEntries(), saved) << "the history file is as it was";

    auto expected = saved;
    expected[30 - 5] = changed;
    expected.insert(expected.begin(), added);
    history.reset();
    auto relaunched = makeHistory();
    if (c.keptIn) {
      EXPECT_NE(said.find("kept 2 history record(s)"), std::string::npos) << said;
      EXPECT_NE(said.find(c.keptIn->string()), std::string::npos) << said;
      EXPECT_EQ(logged("history.unsaved_kept"), keptBefore + 1);
      EXPECT_EQ(relaunched->entries(), expected);
      EXPECT_EQ(fileEntries(), expected);
      EXPECT_FALSE(std::filesystem::is_regular_file(*c.keptIn)) << "the history file holds them now";
    } else {
      EXPECT_NE(said.find("lost 2 history record(s)"), std::string::npos) << said;
      EXPECT_NE(said.find(added.id.uuidString()), std::string::npos) << said;
      EXPECT_NE(said.find(changed.id.uuidString()), std::string::npos) << said;
      EXPECT_EQ(said.find("changed"), std::string::npos) << "no record's text: " << said;
      EXPECT_EQ(logged("history.unsaved_lost"), lostBefore + 1);
      EXPECT_EQ(relaunched->entries(), saved);
    }
  }
}

// On a data disk that is full, or read-only, before the user deletes a record and then clears
// the history: the list shows the change at once and says why the file does not hold it; a
// quit keeps the deletions in the spare folder (the session's runtime folder), saying that a
// logout would lose them; a launch while the disk still takes nothing honours them, and one
// with room writes them, so no deleted record comes back.
TEST_F(TranscriptionHistoryTest, DeletesAndAClearADiskDidNotTakeStayDoneAfterAQuit) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 512 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
    std::vector<TranscriptionEntry> saved;
    for (std::uint8_t n = 1; n <= 5; ++n) saved.push_back(entry(n, std::chrono::hours(n), true));
    writeHistoryFile(foundation::encodeJson(saved, kHistoryOptions));
    const auto stillUnable = [&] { readOnly ? dataDisk->setReadOnly(true) : dataDisk->fill(); };
    const auto quit = [&](std::unique_ptr<TranscriptionHistory>& history) {
      testsupport::StderrCapture stderrLines;
      EXPECT_TRUE(history->keepUnsavedChanges());
      history.reset();
      return stderrLines.finish();
    };
    const foundation::UnsavedWriteFailure why{
        readOnly ? foundation::WriteFailureCause::readOnly : foundation::WriteFailureCause::noSpace,
        file().parent_path()};

    auto history = makeHistory();
    stillUnable();
    history->deleteEntry(uuidNumber(2));
    EXPECT_EQ(history->entries().size(), 4U);
    EXPECT_EQ(history->unsavedWriteFailure(), why);
    EXPECT_EQ(history->describeUnsavedChanges(), "the deletion of 1 history record(s)");
    auto said = quit(history);
    EXPECT_NE(said.find("kept the deletion of 1 history record(s)"), std::string::npos) << said;
    EXPECT_NE(said.find(keptInSpare().string()), std::string::npos) << said;
    EXPECT_NE(said.find("a logout or restart clears that folder"), std::string::npos) << said;
    EXPECT_EQ(fileEntries(), saved) << "the file is as it was";

    history = makeHistory();
    EXPECT_EQ(history->entries().size(), 4U) << "the deleted record stays deleted";
    EXPECT_EQ(history->changesTakenBack(), (foundation::KeptChangesFile{keptInSpare(), true}));
    EXPECT_EQ(history->unsavedWriteFailure(), why);
    history->clear();
    said = quit(history);
    EXPECT_NE(said.find("kept the deletion of 5 history record(s)"), std::string::npos) << said;

    history = makeHistory();
    EXPECT_TRUE(history->entries().empty()) << "the clear stays done";
    history.reset();
    readOnly ? dataDisk->setReadOnly(false) : dataDisk->free();
    history = makeHistory();
    EXPECT_TRUE(history->entries().empty());
    EXPECT_FALSE(history->unsavedWriteFailure());
    EXPECT_FALSE(history->changesTakenBack());
    EXPECT_TRUE(fileEntries().empty());
    EXPECT_FALSE(std::filesystem::exists(keptInSpare()));
  }
}

// A delete the data folder does not take (read-only, or full) is kept in the runtime folder at the
// failed save, not at the quit, and only then is it said to be kept there: a run that ends
// without its quit (a crash, a kill) loses none of it, and a second store opened on the folder
// once it is writable shows none of the deleted records. While the runtime folder takes nothing
// either, nothing says it is kept there, and the next save (the half-minute retry) that can write
// there keeps it. Once the data folder takes writes, the next save writes the history file and
// removes the kept file.
TEST_F(TranscriptionHistoryTest, ADeleteTheDataFolderDidNotTakeIsKeptInTheRuntimeFolderAtOnce) {
  struct Case {
    std::string name;
    bool readOnly;     // else full
    bool clear;        // Clear Activity, else the delete of record 2
    bool runtimeFull;  // the runtime folder takes nothing either, until the next save
    bool secondStore;  // a second store on the folder once writable, else the first one's next save
  };
  const Case cases[] = {
      {"a read-only launch with a delete, then a second store", true, false, false, true},
      {"a read-only launch with a clear, then the next save", true, true, false, false},
      {"a full disk with a delete, then a second store", false, false, false, true},
      {"a read-only launch with a delete while the runtime folder is full", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
    testsupport::StderrCapture quiet;
    auto history = makeHistory();
    for (std::uint8_t n = 3; n > 0; --n) insert(*history, entry(n, std::chrono::hours(n)));
    const auto saved = history->entries();
    c.readOnly ? dataDisk->setReadOnly(true) : dataDisk->fill();
    if (c.runtimeFull) runtimeDisk->fill();
    c.clear ? history->clear() : history->deleteEntry(uuidNumber(2));
    const std::size_t deleted = c.clear ? 3 : 1;
    if (c.runtimeFull) {
      EXPECT_FALSE(std::filesystem::exists(keptInSpare()));
      EXPECT_FALSE(history->deletesKeptOnlyInRuntimeFolder()) << "not said before it is so";
      runtimeDisk->free();
      EXPECT_FALSE(history->save()) << "the retry";
    }
    ASSERT_TRUE(std::filesystem::exists(keptInSpare())) << "before any quit";
    EXPECT_EQ(foundation::parseJson(readFile(keptInSpare()))["changes"]["removed"].size(), deleted);
    EXPECT_EQ(history->deletesKeptOnlyInRuntimeFolder(),
              (TranscriptionHistory::DeletesKeptInRuntimeFolder{deleted, spareFolder, file().parent_path()}));
    EXPECT_EQ(fileEntries(), saved) << "the history file is as it was";

    c.readOnly ? dataDisk->setReadOnly(false) : dataDisk->free();
    if (c.secondStore) {
      const auto second = makeHistory();
      EXPECT_EQ(second->entries().size(), saved.size() - deleted) << "no deleted record shows";
      EXPECT_EQ(fileEntries(), second->entries());
    } else {
      EXPECT_TRUE(history->save());
      EXPECT_EQ(fileEntries(), history->entries());
    }
    EXPECT_TRUE(nothingKeptInSpare()) << "the history file holds it now";
    history.reset();
    quiet.finish();
  }
}

// A clear that a full disk did not take is kept for the next launch; that launch, with content
// retention switched off meanwhile, strips the records it reads, and its save fails on the disk
// still full. What that failed save keeps must not bring back the cleared records: the launch
// with space shows none.
TEST_F(TranscriptionHistoryTest, AKeptClearStaysDoneThroughALaunchThatStripsContentOnAFullDisk) {
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 256 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
  testsupport::StderrCapture quiet;
  auto history = makeHistory();
  for (std::uint8_t n = 3; n > 0; --n) insert(*history, entry(n, std::chrono::hours(n), true));
  dataDisk->fill();
  history->clear();
  ASSERT_TRUE(history->keepUnsavedChanges());
  history.reset();

  defaults.setBool(TranscriptionHistory::kSaveRecentContentKey, false);
  history = makeHistory();
  EXPECT_TRUE(history->entries().empty());
  ASSERT_TRUE(history->keepUnsavedChanges());
  history.reset();

  dataDisk->free();
  history = makeHistory();
  EXPECT_TRUE(history->entries().empty());
  EXPECT_TRUE(fileEntries().empty());
  EXPECT_TRUE(nothingKeptInSpare());
  quiet.finish();
}

// A record deleted while it is owed stays deleted. A launch on a full disk dictates; its quit
// keeps the record in the runtime folder; the next launch, still full, takes it back, and the
// user deletes it (or clears the history) while the history file already holds what the list
// holds: the quit then owes nothing, yet no kept file may still hold the record, nor may one
// left by a kill after the delete. A kept file that also holds a record that does not decode is
// applied once, said, and set aside. The launch with space shows none of what was deleted.
TEST_F(TranscriptionHistoryTest, ARecordDeletedWhileItIsOwedStaysDeleted) {
  struct Case {
    std::string name;
    bool firstSaved;  // record 1 reached the history file before the disk filled
    bool clear;       // Clear Activity, else the delete of record 2
    bool killed;      // no quit after the delete
    bool damaged;     // the kept file also holds a record that does not decode
    std::vector<foundation::Uuid> left;
  };
  const Case cases[] = {
      {"deleted, then a quit", true, false, false, false, {uuidNumber(1)}},
      {"deleted, then a kill", false, false, true, false, {uuidNumber(1)}},
      {"cleared, then a quit", false, true, false, false, {}},
      {"deleted from a kept file with a damaged record", true, false, false, true, {uuidNumber(1)}},
  };
  const auto ids = [](const std::vector<TranscriptionEntry>& entries) {
    std::vector<foundation::Uuid> found;
    for (const auto& e : entries) found.push_back(e.id);
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 512 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
    testsupport::StderrCapture quiet;
    auto history = makeHistory();
    if (c.firstSaved) insert(*history, entry(1, 2h));
    dataDisk->fill();
    if (!c.firstSaved) insert(*history, entry(1, 2h));
    insert(*history, entry(2, 1h));
    ASSERT_TRUE(history->keepUnsavedChanges());
    history.reset();
    ASSERT_TRUE(std::filesystem::exists(keptInSpare()));
    if (c.damaged) {
      auto kept = foundation::parseJson(readFile(keptInSpare()));
      kept["changes"]["records"].push_back(foundation::Json::object({{"id", "not a record"}}));
      std::ofstream(keptInSpare(), std::ios::binary) << foundation::writeJson(kept);
    }

    history = makeHistory();
    ASSERT_EQ(ids(history->entries()), (std::vector{uuidNumber(2), uuidNumber(1)}));
    if (c.damaged) {
      ASSERT_TRUE(history->unreadableRecords());
      EXPECT_EQ(history->unreadableRecords()->count, 1U);
      EXPECT_EQ(history->unreadableRecords()->keptCopy.parent_path(), spareFolder);
      EXPECT_TRUE(std::filesystem::exists(history->unreadableRecords()->keptCopy)) << "set aside";
    }
    c.clear ? history->clear() : history->deleteEntry(uuidNumber(2));
    if (!c.killed) {
      EXPECT_TRUE(history->keepUnsavedChanges());
    }
    history.reset();

    dataDisk->free();
    history = makeHistory();
    EXPECT_EQ(ids(history->entries()), c.left);
    if (std::filesystem::exists(file())) {
      EXPECT_EQ(ids(fileEntries()), c.left);
    }
    EXPECT_FALSE(std::filesystem::exists(keptInSpare()));
    EXPECT_FALSE(history->unreadableRecords()) << "said once";
    quiet.finish();
  }
}

// A quit on a full data disk keeps a new record beside the history (the history file did not fit,
// the small kept file did) or, on a disk that takes nothing, in the runtime folder. Then the data
// folder moves: renamed; moved to another disk with a link left at the old path; reached through
// a link when the record was kept, then moved to another disk and the link pointed there; or
// reached through a link that is then removed. The next launch, on the folder where it now is,
// takes the record back, and the history file holds it; no kept file is left. So it does when a
// launch and a quit on disks that still take nothing come first. A record kept in the runtime
// folder for a folder renamed since cannot be found: each launch says so, naming that folder. When
// the link comes to lead to another folder (pointed at one the user has, or replaced by a new,
// empty one), a launch through it leaves that folder's history as it was and the record to the
// folder it was kept for, saying so when it sees the kept file; a launch on that folder by its own
// path takes it back.
TEST_F(TranscriptionHistoryTest, KeptChangesFollowTheDataFolderWhereverItMoves) {
  namespace fs = std::filesystem;
  const auto bytesOf = [](const fs::path& file) {
    return fs::exists(file) ? std::optional(readFile(file)) : std::nullopt;
  };
  for (const auto& row : testsupport::folderMoveCases()) {
    SCOPED_TRACE(row.name());
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, folder / "disk", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(otherDisk, folder / "other-disk", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
    const auto real = dataDisk->folder() / "home";
    const auto home = row.move.before(real, folder / "link");
    const auto launchAt = [&](const fs::path& dataFolder) {
      return std::make_unique<TranscriptionHistory>(
          foundation::AppDirectories{dataFolder, folder / "documents"}, defaults, main, log, spareFolder);
    };
    testsupport::StderrCapture quiet;
    auto history = launchAt(home);
    for (std::uint8_t n = 30; n > 0; --n) insert(*history, entry(n, std::chrono::hours(n), true));
    ASSERT_FALSE(history->saveFailure());
    dataDisk->fill(row.keptBeside ? 4096 : 0);
    insert(*history, entry(40, 1min, true));
    ASSERT_TRUE(history->saveFailure());
    ASSERT_TRUE(history->keepUnsavedChanges());
    history.reset();
    ASSERT_EQ(fs::exists(home / "Tavrin" / "history-unsaved.json"), row.keptBeside);
    dataDisk->free();

    const auto movedTo = row.move.move(home, otherDisk->folder());
    // The other folder a path now leads to keeps its own history as it was.
    std::vector<TranscriptionEntry> others;
    if (row.move.leadsElsewhere && !row.move.elsewhereIsNew) {
      others = {entry(50, 2min, true)};
      fs::create_directories(movedTo / "Tavrin");
      std::ofstream(movedTo / "Tavrin" / "history.json") << foundation::encodeJson(others, kHistoryOptions);
    }
    const auto othersFile = bytesOf(movedTo / "Tavrin" / "history.json");
    if (row.fullAgain) {
      dataDisk->fill();
      otherDisk->fill();
      history = launchAt(movedTo);
      ASSERT_EQ(history->entries().size(), 31U);
      ASSERT_TRUE(history->saveFailure());
      ASSERT_TRUE(history->keepUnsavedChanges());
      history.reset();
      dataDisk->free();
      otherDisk->free();
    }
    for (const char* launch : {"taken back", "the history file holds it"}) {
      SCOPED_TRACE(launch);
      history = launchAt(movedTo);
      if (row.move.leadsElsewhere) {
        EXPECT_EQ(history->entries(), others) << "the other folder's own history";
      } else {
        EXPECT_EQ(history->entries().size(), row.found() ? 31U : 30U);
        EXPECT_EQ(history->entries().front() == entry(40, 1min, true), row.found());
      }
      EXPECT_FALSE(history->saveFailure());
      if (!row.found() && !row.keptBeside) {
        ASSERT_TRUE(history->unreadableRecords()) << "said at every launch";
        const auto said = *history->unreadableRecords();
        EXPECT_EQ(said.count, 1U);
        EXPECT_EQ(said.keptCopy, keptInSpareFor(row.move.leadsElsewhere ? real : home));
        EXPECT_TRUE(fs::exists(said.keptCopy)) << "left for a launch on that folder";
        const std::string why =
            row.move.leadsElsewhere
                ? "as it belongs to the data folder " + (fs::canonical(real) / "Tavrin").string() +
                      ", not to this one"
                : "as the data folder " + (home / "Tavrin").string() + " no longer exists";
        const std::string takenThere =
            row.move.leadsElsewhere ? " Tavrin takes it back when it starts with that folder." : "";
        EXPECT_EQ(unreadableHistoryText(said),
                  "1 history change Tavrin kept when it last quit could not be taken back, " + why +
                      ". The file is kept in " + said.keptCopy.string() +
                      " until a logout or restart clears that folder." + takenThere);
        UnreadableHistoryNotice notice(*history, defaults);
        EXPECT_EQ(notice.current(), said) << "as stored";
        notice.dismiss();
      } else {
        EXPECT_FALSE(history->unreadableRecords());
      }
      history.reset();
    }
    if (row.move.leadsElsewhere) {
      EXPECT_EQ(bytesOf(movedTo / "Tavrin" / "history.json"), othersFile) << "the other folder is as it was";
      for (const char* launch : {"taken back by its own path", "the history file holds it"}) {
        SCOPED_TRACE(launch);
        history = launchAt(real);
        EXPECT_EQ(history->entries().size(), 31U);
        EXPECT_EQ(history->entries().front(), entry(40, 1min, true));
        EXPECT_FALSE(history->unreadableRecords());
        history.reset();
      }
    }
    EXPECT_FALSE(fs::exists(real / "Tavrin" / "history-unsaved.json"));
    EXPECT_FALSE(fs::exists(movedTo / "Tavrin" / "history-unsaved.json"));
    EXPECT_EQ(nothingKeptInSpare(), row.found() || row.move.leadsElsewhere);
    quiet.finish();
    fs::remove_all(folder / "link");
  }
}

// Two runs on one history, on a data disk that takes nothing: each failed save, and each quit,
// keeps its own new record in the runtime folder. The second run's launch did not take the first
// one's kept file (there was none yet), so it keeps its record under another name rather than
// over that file, and says no delete of a record it never held. The next launch with room takes
// both, oldest first.
TEST_F(TranscriptionHistoryTest, AQuitNeverWritesOverAKeptFileItsLaunchDidNotTake) {
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 256 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
  testsupport::StderrCapture quiet;
  auto first = makeHistory();
  auto second = makeHistory();
  dataDisk->fill();
  insert(*first, entry(1, 2h));
  insert(*second, entry(2, 1h));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(spareFolder), {}), 2)
      << "each run keeps its own at once";
  ASSERT_TRUE(first->keepUnsavedChanges());
  first.reset();
  ASSERT_TRUE(second->keepUnsavedChanges());
  second.reset();
  dataDisk->free();

  for (const char* launch : {"taken back", "the history file holds them"}) {
    SCOPED_TRACE(launch);
    auto history = makeHistory();
    EXPECT_EQ(history->entries(), (std::vector{entry(2, 1h), entry(1, 2h)}));
    EXPECT_EQ(fileEntries(), history->entries());
  }
  EXPECT_TRUE(nothingKeptInSpare());
  quiet.finish();
}

// A record kept beside the history is taken back by a launch on which the data folder is
// read-only, which can neither write the history file nor remove the kept file; the user deletes
// the record, or clears the history. The quit keeps that deletion in the runtime folder over what
// the kept file beside still holds, so the record does not come back: not at the next read-only
// launch, nor once the folder is writable again, which then leaves no kept file behind.
TEST_F(TranscriptionHistoryTest, ADeleteStaysDoneWhereAKeptFileCannotBeRemoved) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "deleted");
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, spareFolder.parent_path(), 256 * 1024);
    const auto beside = file().parent_path() / "history-unsaved.json";
    testsupport::StderrCapture quiet;
    auto history = makeHistory();
    for (std::uint8_t n = 30; n > 0; --n) insert(*history, entry(n, std::chrono::hours(n), true));
    dataDisk->fill(4096);
    insert(*history, entry(40, 1min, true));
    ASSERT_TRUE(history->keepUnsavedChanges());
    history.reset();
    ASSERT_TRUE(std::filesystem::exists(beside));
    dataDisk->free();
    dataDisk->setReadOnly(true);

    const auto holdsTheRecord = [&](const TranscriptionHistory& loaded) {
      const auto list = loaded.entries();
      return std::ranges::find(list, uuidNumber(40), &TranscriptionEntry::id) != list.end();
    };
    history = makeHistory();
    ASSERT_TRUE(holdsTheRecord(*history)) << "taken back";
    clear ? history->clear() : history->deleteEntry(uuidNumber(40));
    EXPECT_TRUE(history->keepUnsavedChanges());
    history.reset();
    history = makeHistory();
    EXPECT_FALSE(holdsTheRecord(*history)) << "still read-only";
    EXPECT_EQ(history->entries().empty(), clear);
    EXPECT_TRUE(history->keepUnsavedChanges());
    history.reset();

    dataDisk->setReadOnly(false);
    history = makeHistory();
    EXPECT_FALSE(holdsTheRecord(*history)) << "writable again";
    EXPECT_EQ(history->entries().size(), clear ? 0U : 30U);
    EXPECT_EQ(fileEntries(), history->entries());
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_TRUE(nothingKeptInSpare());
    history.reset();
    quiet.finish();
  }
}

// The settings' own kept changes that their launch left untaken, their folder gone or another's
// that still exists, are told where the history's are: on the notice History shows, after the
// history's own, and once outside History (on the pill); the settings' next launch tells them
// again.
TEST_F(TranscriptionHistoryTest, TheSettingsUntakenKeptChangesAreToldAsTheHistorysAre) {
  namespace fs = std::filesystem;
  const auto config = folder / "config" / "tavrin";
  const auto other = folder / "other-config" / "tavrin";
  fs::create_directories(other);
  const foundation::Json changes = foundation::parseJson(R"({"privacy":{"bool":false}})");
  struct Case {
    std::string name;
    fs::path keptFor;
    std::string bytes;
    std::string said;
  };
  const auto gone = folder / "gone-config" / "tavrin";
  const foundation::KeptChangesPlaces gonePlaces{gone, spareFolder};
  const Case cases[] = {
      {"its folder gone", gone, gonePlaces.marked(changes),
       ", as the settings folder " + gone.string() + " no longer exists"},
      {"another folder's that still exists", other,
       foundation::writeJson(foundation::Json::object(
           {{"dataFolder", config.string()}, {"resolvedDataFolder", other.string()}, {"changes", changes}})),
       ", as it belongs to the settings folder " + other.string() + ", not to this one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / "data");
    fs::remove_all(folder / "config");
    fs::remove_all(spareFolder);
    fs::create_directories(spareFolder);
    const auto kept =
        foundation::KeptChangesPlaces{c.keptFor, spareFolder}.files("suite.unsaved.json").back().file;
    std::ofstream(kept, std::ios::binary) << c.bytes;
    writeHistoryFile(R"({"entries":[)");
    testsupport::StderrCapture quiet;
    foundation::FileUserDefaults settings(config / "suite.json", main, {}, spareFolder);
    auto history = std::make_unique<TranscriptionHistory>(directories, settings, main, log, spareFolder);
    UnreadableHistoryNotice notice(*history, settings);
    ASSERT_TRUE(notice.current());
    EXPECT_FALSE(notice.current()->ofSettings) << "the history's first";
    notice.dismiss();

    const auto told = notice.current();
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->ofSettings);
    EXPECT_EQ(told->keptCopy, kept);
    EXPECT_EQ(unreadableHistoryTitle(*told),
              "1 setting change Tavrin kept when it last quit could not be taken back");
    const std::string takenThere =
        told->belongsTo ? " Tavrin takes it back when it starts with that folder." : "";
    EXPECT_EQ(unreadableHistoryText(*told),
              unreadableHistoryTitle(*told) + c.said + ". The file is kept in " + kept.string() +
                  " until a logout or restart clears that folder." + takenThere);
    EXPECT_EQ(notice.untoldElsewhere(), told) << "for the pill";
    notice.markToldElsewhere();
    EXPECT_FALSE(notice.untoldElsewhere());
    EXPECT_FALSE(settings.contains("privacy")) << "not taken";
    EXPECT_TRUE(fs::exists(kept));

    foundation::FileUserDefaults relaunched(config / "suite.json", main, {}, spareFolder);
    UnreadableHistoryNotice again(*history, relaunched);
    EXPECT_EQ(again.untoldElsewhere(), told) << "told again at the next launch";
    again.dismiss();
    EXPECT_FALSE(again.current());
    quiet.finish();
  }
}

// A file of changes an earlier quit kept that does not read, whole or in part, is applied as far
// as it reads and set aside; the notice names it as those kept changes, not as the history file,
// which read fine.
TEST_F(TranscriptionHistoryTest, AKeptFileThatDoesNotReadIsNamedAsKeptChanges) {
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t entries;
    std::optional<std::size_t> count;
    std::string notice;
  };
  const auto marked = [&](std::string changes) {
    return foundation::KeptChangesPlaces{file().parent_path(), spareFolder}.marked(
        foundation::parseJson(changes));
  };
  const auto kept = foundation::encodeJson(std::vector{entry(2)}, kHistoryOptions);
  const Case cases[] = {
      {"torn", R"({"dataFolder":"/home/u/.local/share/Tavrin","changes":{"records":[)", 1, std::nullopt,
       "The history changes Tavrin kept when it last quit could not be read. The file is kept in "},
      {"one record that does not decode",
       marked(R"({"records":)" + kept.substr(0, kept.size() - 1) +
              R"(,{"id":"not a record"}],"removed":[]})"),
       2, 1U, "1 history entry Tavrin kept when it last quit could not be read. It is kept in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder / "data");
    writeHistoryFile(foundation::encodeJson(std::vector{entry(1)}, kHistoryOptions));
    std::ofstream(file().parent_path() / "history-unsaved.json", std::ios::binary) << c.bytes;
    auto history = makeHistory();
    EXPECT_EQ(history->entries().size(), c.entries);
    ASSERT_TRUE(history->unreadableRecords());
    const auto found = *history->unreadableRecords();
    EXPECT_TRUE(found.ofKeptChanges);
    EXPECT_EQ(found.count, c.count);
    EXPECT_EQ(found.keptCopy.parent_path(), file().parent_path());
    EXPECT_EQ(readFile(found.keptCopy), c.bytes);
    EXPECT_EQ(unreadableHistoryText(found), c.notice + found.keptCopy.string());

    UnreadableHistoryNotice notice(*history, defaults);
    EXPECT_EQ(notice.current(), found) << "a later launch still says what it was";
    notice.dismiss();
  }
}

// What holds a record is the history file as read back: a record in the list only (not saved,
// or taken back from a quit's kept file) is not held.
TEST_F(TranscriptionHistoryTest, OnlyTheFileAsReadBackHoldsARecord) {
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, directories.applicationSupportDirectory, 256 * 1024);
  auto history = makeHistory();
  insert(*history, entry(1));
  EXPECT_TRUE(history->fileHoldsRecord(uuidNumber(1)));
  dataDisk->fill();
  insert(*history, entry(2));
  EXPECT_EQ(history->entries().size(), 2U);
  EXPECT_FALSE(history->fileHoldsRecord(uuidNumber(2)));
  ASSERT_TRUE(history->keepUnsavedChanges());
  history = makeHistory();
  EXPECT_EQ(history->entries().size(), 2U) << "taken back from the spare folder";
  EXPECT_FALSE(history->fileHoldsRecord(uuidNumber(2)));
  dataDisk->free();
  ASSERT_TRUE(history->save());
  EXPECT_TRUE(history->fileHoldsRecord(uuidNumber(2)));
}

TEST_F(TranscriptionHistoryTest, UpdateKeepsThePlaceAndHonoursRetention) {
  auto history = makeHistory();
  history->setEntries({entry(1), entry(2), entry(3)});
  TranscriptionEntry changed = entry(2, 1h, true);
  changed.eventType = ActivityEventType::askConfirmed;
  EXPECT_EQ(history->updateEntry(changed), changed);
  EXPECT_EQ(history->entries()[1], changed);

  history->setContentRetentionEnabled(false);
  const auto stored = history->updateEntry(changed);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->retainedContent);
  EXPECT_EQ(fileEntries()[1], *stored);

  std::filesystem::remove(file());
  EXPECT_EQ(history->updateEntry(entry(9)), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file()));  // nothing saved
}

TEST_F(TranscriptionHistoryTest, DeleteRemovesEveryCopyWithoutPruningAndClearWritesEmptyArray) {
  auto history = makeHistory();
  history->setEntries({entry(1), entry(2, 60 * 24h), entry(1)});
  history->deleteEntry(uuidNumber(1));
  EXPECT_EQ(fileEntries(), std::vector{entry(2, 60 * 24h)});
  history->clear();
  EXPECT_EQ(readFile(file()), "[]");
}

TEST_F(TranscriptionHistoryTest, ARecordThatCannotBeEncodedIsLeftOutOfTheFileOnly) {
  auto history = makeHistory();
  insert(*history, entry(1));
  TranscriptionEntry broken = entry(2, 1h, true);
  broken.durationSeconds = std::nan("");
  insert(*history, broken);
  insert(*history, entry(3));

  const auto list = history->entries();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].id, uuidNumber(2));
  EXPECT_TRUE(std::isnan(list[1].durationSeconds));
  EXPECT_EQ(list[1].retainedContent, broken.retainedContent) << "its other fields stay in memory";
  EXPECT_EQ(fileEntries(), (std::vector{entry(3), entry(1)}));
  EXPECT_EQ(loggedErrors(), std::vector<std::string>{"history.record_not_saved"}) << "logged once";

  history->deleteEntry(uuidNumber(2));
  EXPECT_EQ(fileEntries(), history->entries());
}

TEST_F(TranscriptionHistoryTest, AFileThatCannotBeReadIsMovedAsideBeforeTheFirstSave) {
  struct Case {
    std::string name;
    std::function<void()> makeUnreadable;
    std::function<void()> restore;
  };
  const Case cases[] = {
      {"a folder where the file belongs",
       [&] {
         std::filesystem::create_directories(file());
         std::ofstream(file() / "inside") << "kept";
       },
       [] {}},
      {"no permission to read",
       [&] {
         writeHistoryFile(foundation::encodeJson(std::vector{entry(1)}, kHistoryOptions));
         std::filesystem::permissions(file(), std::filesystem::perms::none);
       },
       [&] {
         for (const auto& copy : unreadableCopies(file().parent_path(), "history.json"))
           std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file().parent_path());
    c.makeUnreadable();
    if (std::ifstream(file()).good() && std::filesystem::is_regular_file(file())) {
      std::cout << "[ SKIPPED  ] case \"" << c.name
                << "\": this process reads files whatever their permissions\n";
      continue;
    }
    auto history = makeHistory();
    EXPECT_TRUE(history->entries().empty());
    EXPECT_TRUE(std::filesystem::exists(file())) << "loading touches nothing";

    insert(*history, entry(2));
    EXPECT_EQ(fileEntries(), std::vector{entry(2)});
    c.restore();
    const auto copies = unreadableCopies(file().parent_path(), "history.json");
    ASSERT_EQ(copies.size(), 1u);
    if (std::filesystem::is_directory(copies[0])) {
      EXPECT_EQ(readFile(copies[0] / "inside"), "kept");
    } else {
      EXPECT_EQ(foundation::decodeJson<std::vector<TranscriptionEntry>>(readFile(copies[0]), kHistoryOptions),
                std::vector{entry(1)});
    }
    insert(*history, entry(3));
    EXPECT_EQ(unreadableCopies(file().parent_path(), "history.json").size(), 1u);
    EXPECT_TRUE(loggedErrors().empty());
  }
}

TEST_F(TranscriptionHistoryTest, ASymlinkedFileIsUpdatedThroughItsLink) {
  const auto target = folder / "dotfiles" / "history.json";
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << foundation::encodeJson(std::vector{entry(1)}, kHistoryOptions);
  std::filesystem::create_directories(file().parent_path());
  std::filesystem::create_symlink(target, file());

  auto history = makeHistory();
  ASSERT_EQ(history->entries(), std::vector{entry(1)});
  insert(*history, entry(2));
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(foundation::decodeJson<std::vector<TranscriptionEntry>>(readFile(target), kHistoryOptions),
            (std::vector{entry(2), entry(1)}));
}

TEST_F(TranscriptionHistoryTest, StaleTemporaryFilesOfKilledWritesAreRemovedAtLaunch) {
  std::filesystem::create_directories(file().parent_path());
  const auto stale = file().parent_path() / ".history.json.tmp-Ab12Cd";
  const auto fresh = file().parent_path() / ".history.json.tmp-Ef34Gh";
  std::ofstream(stale) << "[";
  std::ofstream(fresh) << "[";
  std::filesystem::last_write_time(stale,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  auto history = makeHistory();
  EXPECT_FALSE(std::filesystem::exists(stale));
  // A younger one may belong to a write still running.
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST_F(TranscriptionHistoryTest, FailedSavesAreLoggedOncePerCauseAndTriedAgainByTheNext) {
  const auto block = [&] {
    std::filesystem::remove_all(file().parent_path());
    std::filesystem::create_directories(file().parent_path().parent_path());
    std::ofstream(file().parent_path()) << "a file where the folder belongs";
  };
  block();
  auto history = makeHistory();
  insert(*history, entry(1));
  insert(*history, entry(2));
  EXPECT_EQ(loggedErrors(), std::vector<std::string>{"history.save_failed"});

  std::filesystem::remove(file().parent_path());
  std::filesystem::create_directories(file().parent_path());
  insert(*history, entry(3));
  EXPECT_EQ(fileEntries(), (std::vector{entry(3), entry(2), entry(1)}));
  EXPECT_EQ(loggedErrors().size(), 1u);

  block();
  insert(*history, entry(4));
  EXPECT_EQ(loggedErrors(), (std::vector<std::string>{"history.save_failed", "history.save_failed"}))
      << "a failure after a successful save is logged again";
}

// A save tells whether the file now holds the list, which the owner needs before it lets go of
// a recording: on a disk that cannot take the file, it says no, keeps the old file and says why
// (also on stderr, the log may sit on the same disk) until a save works again.
TEST_F(TranscriptionHistoryTest, ASaveOnAFullDiskSaysSoAndKeepsTheOldFile) {
  auto history = makeHistory();
  insert(*history, entry(1));
  EXPECT_FALSE(history->saveFailure());
  {
    testsupport::FileSizeLimit full(16);
    testsupport::StderrCapture stderrLines;
    history->setEntries({entry(2), entry(1)});
    EXPECT_FALSE(history->save());
    EXPECT_FALSE(history->save());
    const auto said = stderrLines.finish();
    EXPECT_NE(said.find("could not save the history file"), std::string::npos) << said;
    EXPECT_EQ(said.find("could not save the history file"), said.rfind("could not save the history file"))
        << "once per cause: " << said;
    ASSERT_TRUE(history->saveFailure());
    EXPECT_NE(history->saveFailure()->find("File too large"), std::string::npos) << *history->saveFailure();
    EXPECT_EQ(fileEntries(), std::vector{entry(1)});
  }
  EXPECT_TRUE(history->save());
  EXPECT_FALSE(history->saveFailure());
  EXPECT_EQ(fileEntries(), (std::vector{entry(2), entry(1)}));
}

TEST_F(TranscriptionHistoryTest, EveryAssignmentIsPublished) {
  auto history = makeHistory();
  int changes = 0;
  auto subscription = history->subscribe([&](const auto&, const auto&) { ++changes; });
  history->clear();
  history->setEntries({});
  main.runUntilIdle();
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tavrin::library
