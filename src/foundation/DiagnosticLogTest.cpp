#include "foundation/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/CapturingLogSink.h"
#include "foundation/Json.h"
#include "testsupport/Command.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;
using testsupport::shellQuoted;
using Level = DiagnosticLog::Level;

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) all.push_back(line);
  return all;
}

// The line an independent encoder writes for the same record.
std::string pythonLine(const DiagnosticLog::Entry& entry, std::int64_t epochSeconds) {
  std::string command =
      "python3 -c 'import json,sys,datetime\n"
      "a=sys.argv[1:]\n"
      "m=dict(zip(a[6::2],a[7::2]))\n"
      "t=datetime.datetime.fromtimestamp(int(a[5]),datetime.timezone.utc).strftime(\"%Y-%m-%dT%H:%M:%SZ\")\n"
      "o={\"category\":a[0],\"eventCode\":a[1],\"level\":a[2],\"message\":a[3],\"sessionId\":a[4],"
      "\"timestamp\":t,\"metadata\":m}\n"
      "sys.stdout.write(json.dumps(o,sort_keys=True,separators=(\",\",\":\"),ensure_ascii=False)"
      ".replace(\"/\",\"\\\\/\")+\"\\n\")'";
  for (const auto& argument :
       {entry.category, entry.eventCode, std::string(DiagnosticLog::levelText(entry.level)), entry.message,
        entry.sessionId, std::to_string(epochSeconds)}) {
    command += " " + shellQuoted(argument);
  }
  for (const auto& [key, value] : entry.metadata)
    command += " " + shellQuoted(key) + " " + shellQuoted(value);
  return testsupport::runCommand(command).output;
}

class DiagnosticLogTest : public testing::Test {
 protected:
  fs::path folder = testsupport::processSandbox() / "logs";
  runtime::ManualClock clock{runtime::WallTime{std::chrono::seconds{1'700'000'000}}};
  CapturingLogSink journal;

  void TearDown() override { fs::remove_all(folder); }

  DiagnosticLog::Options options(std::int64_t maxFileSizeBytes = 2'097'152, std::int64_t maxFileCount = 3) {
    DiagnosticLog::Options options;
    options.logsDirectory = folder;
    options.sessionId = "S-1";
    options.maxFileSizeBytes = maxFileSizeBytes;
    options.maxFileCount = maxFileCount;
    options.emitUnifiedLogs = true;
    options.emitDiskLogs = true;
    options.unifiedLogSink = &journal;
    options.clock = &clock;
    return options;
  }

  // Waits for everything logged so far.
  static void drain(const DiagnosticLog& log) { (void)log.recentEntries(1); }
};

TEST_F(DiagnosticLogTest, ConstructionClampsItsLimits) {
  struct Case {
    std::int64_t size, count, expectedSize, expectedCount;
  };
  for (const auto c :
       {Case{10, 0, 1024, 1}, Case{1024, 1, 1024, 1}, Case{1025, 2, 1025, 2}, Case{-5, -5, 1024, 1}}) {
    DiagnosticLog log(options(c.size, c.count));
    EXPECT_EQ(log.maxFileSizeBytes(), c.expectedSize);
    EXPECT_EQ(log.maxFileCount(), c.expectedCount);
  }
}

TEST_F(DiagnosticLogTest, DefaultsFollowTheTestRunnerSwitch) {
  DiagnosticLog::Options defaults;
  defaults.logsDirectory = folder;
  defaults.unifiedLogSink = &journal;
  DiagnosticLog log(defaults);
  EXPECT_FALSE(log.emitDiskLogs());  // this process is hosted by a test runner
  EXPECT_TRUE(log.redactSensitiveMetadata());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DiagnosticLogTest, LinesAreByteExactWithAnIndependentEncoder) {
  const std::vector<DiagnosticLog::Entry> entries{
      {clock.now(), "S-1", "app", Level::info, "app.bootstrap.start", "Bootstrap started", {}},
      {clock.now(),
       "S-1",
       "paste",
       Level::warning,
       "paste.route/x",
       "Quote \" and \\ and /tmp/x",
       {{"b.path", "/tmp/x"},
        {"a.count", "3"},
        {"z.emoji", "h\xc3\xa9llo \xf0\x9f\x8e\x89"},
        {"c.ctl", "a\tb\nc\x01"}}},
      {clock.now(), "S-1", "llm", Level::error, "llm.failed", "", {{"A.upper", "1"}, {"a.lower", "2"}}},
      {clock.now(), "S-1", "audio", Level::debug, "audio.level", "Level", {{"x.empty", ""}}},
  };
  DiagnosticLog::Options plain = options();
  plain.redactSensitiveMetadata = false;
  DiagnosticLog unredacted(plain);
  for (const auto& entry : entries) {
    unredacted.log(entry.category, entry.level, entry.eventCode, entry.message, entry.metadata);
  }
  drain(unredacted);
  const auto written = lines(readFile(unredacted.logFileURL(0)));
  ASSERT_EQ(written.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(written[i] + "\n", pythonLine(entries[i], 1'700'000'000)) << i;
  }
  EXPECT_NE(written[1].find("\"b.path\":\"\\/tmp\\/x\""), std::string::npos);
}

TEST_F(DiagnosticLogTest, RingBufferKeepsTheLast200) {
  DiagnosticLog::Options sandbox = options();
  sandbox.emitDiskLogs = false;
  sandbox.emitUnifiedLogs = false;
  DiagnosticLog log(sandbox);
  for (int n = 1; n <= 500; ++n) {
    log.log("app", Level::info, "test.record", std::to_string(n));
    if (n == 201) {
      const auto recent = log.recentEntries(1000);
      ASSERT_EQ(recent.size(), 200u);
      EXPECT_EQ(recent.front().message, "2");
    }
  }
  const auto recent = log.recentEntries(1000);
  ASSERT_EQ(recent.size(), 200u);
  for (std::size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(recent[i].message, std::to_string(301 + i));
  EXPECT_TRUE(log.recentEntries(0).empty());
  EXPECT_EQ(log.recentEntries(3).back().message, "500");
  EXPECT_TRUE(journal.records().empty());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DiagnosticLogTest, RecentEntriesWithFewerRecordsThanTheLimit) {
  DiagnosticLog log(options());
  for (int n = 0; n < 10; ++n) log.log("app", Level::info, "test.record", std::to_string(n));
  EXPECT_EQ(log.recentEntries(50).size(), 10u);
}

TEST_F(DiagnosticLogTest, MessagesLoseTheKeysTheyQuote) {
  DiagnosticLog log(options());
  log.log("llm", Level::error, "llm.failed", "Incorrect API key provided: sk-abcdefghijklmnop0123");
  const auto entries = log.recentEntries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Incorrect API key provided: <redacted>");
  drain(log);
  for (const auto& record : journal.records()) EXPECT_EQ(record.message.find("sk-abc"), std::string::npos);
}

TEST_F(DiagnosticLogTest, UnifiedLogGetsEventCodeMessageAndSortedMetadata) {
  DiagnosticLog log(options());
  log.log("hotkey", Level::warning, "hotkey.tap.stopped", "Tap stopped",
          {{"reason", "timeout"}, {"attempt", "2"}});
  log.log("app", Level::error, "app.failed", "Failed");
  log.log("app", Level::debug, "app.tick", "Tick");
  drain(log);
  const std::vector<UnifiedLogRecord> expected{
      {kLogSubsystem, "hotkey", UnifiedLogType::notice,
       "[hotkey.tap.stopped] Tap stopped metadata=attempt=2,reason=timeout", "hotkey.tap.stopped"},
      {kLogSubsystem, "app", UnifiedLogType::error, "[app.failed] Failed", "app.failed"},
      {kLogSubsystem, "app", UnifiedLogType::debug, "[app.tick] Tick", "app.tick"},
  };
  EXPECT_EQ(journal.records(), expected);
}

TEST_F(DiagnosticLogTest, RedactionRunsOnlyWhenOnAndMetadataPresent) {
  DiagnosticLog log(options());
  log.log("app", Level::info, "a.b", "m", {{"transcript", "my words"}, {"deviceID", "abc"}});
  DiagnosticLog::Options plain = options();
  plain.redactSensitiveMetadata = false;
  plain.logsDirectory = folder / "unredacted";
  DiagnosticLog unredacted(plain);
  unredacted.log("app", Level::info, "a.b", "m", {{"transcript", "my words"}});
  drain(log);
  drain(unredacted);
  EXPECT_EQ(log.recentEntries(1)[0].metadata,
            (DiagnosticLog::Metadata{{"transcript", "<redacted>"},
                                     {"deviceID", "<redacted sha256=ba7816bf8f01cfea414140de length=3>"}}));
  EXPECT_EQ(unredacted.recentEntries(1)[0].metadata, (DiagnosticLog::Metadata{{"transcript", "my words"}}));
  const auto file = readFile(log.logFileURL(0));
  EXPECT_EQ(file.find("my words"), std::string::npos);
  EXPECT_NE(readFile(unredacted.logFileURL(0)).find("my words"), std::string::npos);
  // Two logs share the journal: look for the unredacted record wherever it landed.
  const auto messages = journal.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.find("transcript=my words") != std::string::npos;
  })) << ::testing::PrintToString(messages);
}

// The length of the probe record's line, measured by writing it once.
std::uintmax_t probeLineLength(DiagnosticLog& log) {
  log.log("app", Level::info, "size.probe", "probe");
  (void)log.recentEntries(1);
  const auto size = fs::file_size(log.logFileURL(0));
  fs::remove(log.logFileURL(0));
  return size;
}

TEST_F(DiagnosticLogTest, RotatesOnlyWhenTheLineWouldPassTheLimit) {
  for (const int extra : {0, 1}) {
    DiagnosticLog log(options(1024, 3));
    const auto line = probeLineLength(log);
    // Whole lines, as the log writes them.
    const std::string filler = std::string(1024 - line + extra - 1, 'x') + '\n';
    std::ofstream(log.logFileURL(0), std::ios::binary) << filler;
    log.log("app", Level::info, "size.probe", "probe");
    drain(log);
    if (extra == 0) {
      EXPECT_EQ(fs::file_size(log.logFileURL(0)), 1024u);
      EXPECT_FALSE(fs::exists(log.logFileURL(1)));
    } else {
      EXPECT_EQ(fs::file_size(log.logFileURL(0)), line);
      EXPECT_EQ(readFile(log.logFileURL(1)), filler);
    }
    fs::remove_all(folder);
  }
}

TEST_F(DiagnosticLogTest, RotationShiftsFilesAndDropsTheOldest) {
  DiagnosticLog log(options(1024, 3));
  fs::create_directories(folder);
  // Whole lines, as the log writes them.
  const std::string big(1024, 'x');
  for (int n = 0; n < 3; ++n) std::ofstream(log.logFileURL(n), std::ios::binary) << big << n << '\n';
  log.log("app", Level::info, "a.b", "after rotation");
  drain(log);
  EXPECT_EQ(readFile(log.logFileURL(1)), big + "0\n");
  EXPECT_EQ(readFile(log.logFileURL(2)), big + "1\n");
  EXPECT_NE(readFile(log.logFileURL(0)).find("after rotation"), std::string::npos);
  EXPECT_EQ(log.existingLogFileURLs(),
            (std::vector<fs::path>{log.logFileURL(0), log.logFileURL(1), log.logFileURL(2)}));
  EXPECT_FALSE(fs::exists(folder / "tavrin-log-3.ndjson"));
}

TEST_F(DiagnosticLogTest, SingleFileIsRestarted) {
  DiagnosticLog log(options(1024, 1));
  std::ofstream(log.logFileURL(0), std::ios::binary) << std::string(1024, 'x');
  log.log("app", Level::info, "a.b", "fresh");
  drain(log);
  EXPECT_EQ(lines(readFile(log.logFileURL(0))).size(), 1u);
  EXPECT_EQ(log.existingLogFileURLs(), (std::vector<fs::path>{log.logFileURL(0)}));
}

TEST_F(DiagnosticLogTest, FolderThatCannotBeCreatedNeverFailsTheCaller) {
  std::ofstream(testsupport::processSandbox() / "logs") << "a regular file";
  DiagnosticLog log(options());
  log.log("app", Level::info, "a.b", "kept in memory");
  drain(log);
  EXPECT_EQ(log.recentEntries(1)[0].message, "kept in memory");
  const auto messages = journal.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& m) { return m.rfind("Failed to create logs directory: ", 0) == 0; }),
            2);  // at construction and before the write
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& m) { return m.rfind("Failed writing diagnostics log: ", 0) == 0; }),
            1);
  for (const auto& record : journal.records()) {
    if (record.message.rfind("Failed", 0) == 0) {
      EXPECT_EQ(record.category, "diagnostics");
    }
  }
  fs::remove(testsupport::processSandbox() / "logs");
}

TEST_F(DiagnosticLogTest, FileThatRefusesEveryWriteNeverFailsTheCaller) {
  fs::create_directories(folder);
  fs::create_symlink("/dev/full", folder / "tavrin-log-0.ndjson");
  DiagnosticLog log(options());
  log.log("app", Level::info, "a.b", "kept in memory");
  drain(log);
  EXPECT_EQ(log.recentEntries(1)[0].message, "kept in memory");
  EXPECT_EQ(journal.messages().back(), "Failed writing diagnostics log: No space left on device");
}

// A disk that fills in the middle of a record, or a run that died in the middle of one, leaves
// no half record behind: once space is back, every line of the log is one whole record.
TEST_F(DiagnosticLogTest, EveryLineIsAWholeRecordAfterAWriteCutShort) {
  struct Case {
    std::string_view name;
    bool diskFills;
  };
  for (const Case c : {Case{"the disk fills mid-record", true}, Case{"a run died mid-record", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    DiagnosticLog log(options());
    log.log("app", Level::info, "a.before", "written whole");
    drain(log);
    const auto whole = fs::file_size(log.logFileURL(0));
    if (c.diskFills) {
      testsupport::FileSizeLimit full(whole + whole / 2);
      log.log("app", Level::info, "a.lost", "cut short by the full disk");
      drain(log);
      EXPECT_EQ(fs::file_size(log.logFileURL(0)), whole) << "the part written is cut back off";
      EXPECT_EQ(journal.messages().back(), "Failed writing diagnostics log: File too large");
    } else {
      std::ofstream(log.logFileURL(0), std::ios::binary | std::ios::app)
          << R"({"category":"app","eventCode":"mo)";
    }
    log.log("app", Level::info, "a.after", "space is back");
    drain(log);
    const auto written = lines(readFile(log.logFileURL(0)));
    ASSERT_EQ(written.size(), 2u) << readFile(log.logFileURL(0));
    for (const auto& line : written) EXPECT_NO_THROW(parseJson(line)) << line;
    EXPECT_EQ(parseJson(written[1])["eventCode"], "a.after");
  }
}

// A run that died mid-record as the disk filled leaves a torn last line in file 0. The next
// record rotates the file on the full disk, and the torn line is cut before the file moves:
// every line of every file is one whole record, and so is every line a diagnostics bundle
// copies. The full disk is a tmpfs of the test's own.
TEST_F(DiagnosticLogTest, ATornLastLineIsCutBeforeTheRotationMovesTheFile) {
  TAVRIN_MOUNT_SMALL_DISK(disk, testsupport::processSandbox() / "full-disk", 64 * 1024);
  DiagnosticLog::Options onDisk = options(4096, 3);
  const fs::path logs = disk->folder() / "logs";
  onDisk.logsDirectory = logs;
  {
    DiagnosticLog log(onDisk);
    log.log("app", Level::info, "a.before", "written whole");
    drain(log);
  }
  // More than the disk holds: the write stops mid-record where the disk is full.
  std::ofstream(logs / "tavrin-log-0.ndjson", std::ios::binary | std::ios::app)
      << R"({"category":"app","eventCode":"a.torn","message":")" << std::string(128 * 1024, 'x');
  ASSERT_EQ(fs::space(disk->folder()).available, 0u) << "the disk is full before the rotation";
  DiagnosticLog log(onDisk);
  log.log("app", Level::info, "a.after", "rotates the file");
  drain(log);
  const auto moved = lines(readFile(logs / "tavrin-log-1.ndjson"));
  ASSERT_EQ(moved.size(), 1u) << "the torn line moved with the file";
  EXPECT_EQ(parseJson(moved[0])["eventCode"], "a.before");
  for (const auto& file : fs::directory_iterator(logs)) {
    if (file.path().extension() != ".ndjson") continue;
    for (const auto& line : lines(readFile(file.path())))
      EXPECT_NO_THROW(parseJson(line)) << file.path() << ": " << line.substr(0, 100);
  }
}

TEST_F(DiagnosticLogTest, TwoLogsOnOneFolderNeverOverwriteEachOther) {
  DiagnosticLog first(options());
  DiagnosticLog second(options());
  auto write = [](DiagnosticLog& log, const char* name) {
    for (int n = 0; n < 300; ++n) log.log("app", Level::info, "a.b", name + std::to_string(n));
  };
  std::thread a(write, std::ref(first), "first-");
  std::thread b(write, std::ref(second), "second-");
  a.join();
  b.join();
  drain(first);
  drain(second);
  const auto written = lines(readFile(first.logFileURL(0)));
  EXPECT_EQ(written.size(), 600u);
  for (const auto& line : written) EXPECT_EQ(line.rfind("{\"category\":\"app\"", 0), 0u) << line;
}

// A journal that holds the first record it is given until it is opened, so the records
// logged after it stay in the log's queue.
class GatedLogSink final : public UnifiedLogSink {
 public:
  void write(UnifiedLogRecord) noexcept override {
    std::unique_lock lock(mutex_);
    ++written_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void waitForFirstRecord() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int written_ = 0;    // guarded by mutex_
  bool open_ = false;  // guarded by mutex_
};

TEST_F(DiagnosticLogTest, RecordsQueuedWhenTheLogGoesAwayAreDropped) {
  GatedLogSink gate;
  DiagnosticLog::Options gated = options();
  gated.unifiedLogSink = &gate;
  gated.emitDiskLogs = false;
  auto log = std::make_unique<DiagnosticLog>(gated);
  constexpr int kLogged = 1000;
  for (int n = 0; n < kLogged; ++n) log->log("app", Level::info, "a.b", "m");
  gate.waitForFirstRecord();  // one record is being written, the rest wait in the queue
  std::atomic<bool> destroying = false;
  std::thread destroyer([&] {
    destroying = true;
    log.reset();
  });
  while (!destroying) std::this_thread::yield();
  // The destroying thread marks the log closing and then waits for the record being written.
  // Nothing outside the log shows that moment, so give it time: on a loaded machine it may
  // take longer, which lets more records through but cannot fail the lower bound below
  // unless the thread stalls for the whole pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gate.open();
  destroyer.join();
  const int dropped = kLogged - gate.written();
  // The record being written is finished; every other one is dropped, though a few may pass
  // if the destroying thread was slow to start.
  EXPECT_GE(dropped, kLogged / 2) << "written: " << gate.written();
  EXPECT_LE(dropped, kLogged - 1);
}

}  // namespace
}  // namespace tavrin::foundation
