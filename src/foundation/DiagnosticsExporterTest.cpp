#include "foundation/DiagnosticsExporter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "foundation/DateForms.h"
#include "foundation/ExceptionText.h"
#include "foundation/FileTail.h"
#include "foundation/Json.h"
#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {
namespace fs = std::filesystem;
using testsupport::runCommand;
using testsupport::shellQuoted;

void writeFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// `head`, then zero bytes (a hole) and a newline up to `lastLine`, which ends the file at `size` bytes.
void writeWithHole(const fs::path& file, std::string_view head, std::size_t size, std::string_view lastLine) {
  writeFile(file, head);
  std::ofstream text(file, std::ios::binary | std::ios::in | std::ios::out);
  text.seekp(static_cast<std::streamoff>(size - lastLine.size() - 1));
  text << '\n' << lastLine;
}

class DiagnosticsExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::processSandbox() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    options.outputDirectory = root / "out" / "nested";
    options.crashReportsDirectory = root / "crashes";
    options.temporaryDirectory = root / "tmp";
    options.clock = &clock;
  }

  DiagnosticLog::Options logOptions(bool diskLogs) const {
    DiagnosticLog::Options o;
    o.sessionId = "SESSION-1";
    o.emitDiskLogs = diskLogs;
    o.logsDirectory = root / "logs";
    o.emitUnifiedLogs = false;
    o.clock = &clock;
    return o;
  }

  // Entries of the zip, read by zipinfo rather than our own code.
  std::vector<std::string> zipEntries(const fs::path& zip) const {
    const auto listing = runCommand("zipinfo -1 " + shellQuoted(zip.string()));
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    std::vector<std::string> entries;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    return entries;
  }

  std::string unzipped(const fs::path& zip, const std::string& entry) const {
    return runCommand("unzip -p " + shellQuoted(zip.string()) + " " + shellQuoted(folder + "/" + entry))
        .output;
  }

  void setAge(const fs::path& file, std::chrono::hours age) const {
    fs::last_write_time(file, std::chrono::file_clock::from_sys(clock.now() - age));
  }

  // A file of each kind the export copies (a log of the server's, one of our own and a crash
  // report), filled by `write`, and the entry each becomes in the bundle.
  struct CopiedFile {
    fs::path file;
    std::string entry;
  };
  std::vector<CopiedFile> fileOfEachKind(const std::function<void(const fs::path&)>& write) const {
    const std::vector<CopiedFile> files = {
        {root / "server-logs" / "managed-local-1.log", "managed-local-daemon-logs/managed-local-1.log"},
        {root / "logs" / "tavrin-log-1.ndjson", "logs/tavrin-log-1.ndjson"},
        {*options.crashReportsDirectory / "Tavrin-1.crash", "crashes/Tavrin-1.crash"},
    };
    for (const auto& copied : files) write(copied.file);
    setAge(files.back().file, std::chrono::hours(1));
    return files;
  }

  fs::path root;
  runtime::ManualClock clock{*parseIso8601Seconds("2026-03-01T08:05:09Z")};
  DiagnosticsExporter::Options options;
  std::string folder = "Tavrin-Diagnostics-" + DiagnosticsExporter::timestampString(clock.now());
};

TEST_F(DiagnosticsExporterTest, BundleHoldsEveryPieceUnderItsOwnTopFolder) {
  DiagnosticLog log(logOptions(true));
  log.log("app", DiagnosticLog::Level::info, "app.ready", "Ready");
  (void)log.recentEntries(1);  // the record has reached the file
  AppStateDiagnostics app{.stateDiagnosticName = "ready", .speechModelStatusSummary = "Speech model ready"};
  app.managedLocalDiagnosticsText = "Local: off";

  const fs::path zip = DiagnosticsExporter::exportDiagnostics(app, log, options);

  EXPECT_EQ(zip, root / "out" / "nested" / (folder + ".zip"));
  EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(zip.string())).exitCode, 0);
  const auto entries = zipEntries(zip);
  for (const char* entry :
       {"", "debug-summary.txt", "managed-local-diagnostics.txt", "process-snapshots.ndjson",
        "system-snapshot.txt", "environment.json", "permissions.json", "logs/", "logs/tavrin-log-0.ndjson"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), folder + "/" + entry), entries.end()) << entry;
  }
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const auto& e) { return e.find("crashes") != e.npos; }),
            0);

  const Json environment = parseJson(unzipped(zip, "environment.json"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : environment.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"appState", "appVersion", "buildNumber", "bundleId", "generatedAt",
                                      "hardwareModel", "modelStatus", "osVersion", "sessionId"}));
  EXPECT_EQ(environment["generatedAt"], "2026-03-01T08:05:09Z");
  EXPECT_EQ(environment["appState"], "ready");
  EXPECT_EQ(parseJson(unzipped(zip, "permissions.json")).dump(),
            R"({"accessibility":"notTrusted","microphone":"unknown"})");
  EXPECT_NE(unzipped(zip, "debug-summary.txt").find("Model Status: Speech model ready"), std::string::npos);

  const std::string snapshot = unzipped(zip, "system-snapshot.txt");
  EXPECT_TRUE(snapshot.starts_with("Generated: 2026-03-01T08:05:09Z\n\n$ /usr/bin/vmstat -s\n")) << snapshot;
  EXPECT_NE(snapshot.find("\n\n$ /usr/bin/ps -eo pid,comm,%cpu,%mem,rss,vsz,nlwp --sort=-%cpu\n"),
            std::string::npos);

  // Nothing of the work folder is left behind.
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
  const auto events = log.recentEntries(5);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().eventCode, "diagnostics.export.success");
  EXPECT_EQ(events.back().metadata.at("crashCount"), "0");
}

TEST_F(DiagnosticsExporterTest, RecentTavrinCrashReportsAreCopiedInNameOrder) {
  for (const char* name : {"Tavrin-3.crash", "Tavrin-1.crash", "Tavrin-2.CRASH", "Tavrin-x.log",
                           "tavrin-4.crash", "Tavrin-old.crash", ".Tavrin-hidden.crash"}) {
    writeFile(*options.crashReportsDirectory / name, "report");
    setAge(*options.crashReportsDirectory / name, std::chrono::hours(48));
  }
  setAge(*options.crashReportsDirectory / "Tavrin-old.crash", std::chrono::hours(8 * 24));
  fs::create_directories(*options.crashReportsDirectory / "Tavrin-dir.crash");

  const auto reports =
      DiagnosticsExporter::recentCrashReports(*options.crashReportsDirectory, 7, clock.now());
  std::vector<std::string> names;
  for (const auto& report : reports) names.push_back(report.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"Tavrin-1.crash", "Tavrin-2.CRASH", "Tavrin-3.crash"}));

  DiagnosticLog log(logOptions(false));
  const fs::path zip = DiagnosticsExporter::exportDiagnostics({}, log, options);
  const auto entries = zipEntries(zip);
  EXPECT_NE(std::find(entries.begin(), entries.end(), folder + "/crashes/Tavrin-2.CRASH"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), folder + "/logs/"), entries.end());
  EXPECT_EQ(log.recentEntries(1).back().metadata.at("crashCount"), "3");
}

TEST_F(DiagnosticsExporterTest, ManagedLocalLogsCopyOnlyTheServersLogFiles) {
  const fs::path serverLogs = root / "server-logs";
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> expected;  // entries under managed-local-daemon-logs; none: no folder
    bool folderExists;
  };
  // Beside its logs the folder holds the server's key files, leases and its launch copy.
  const Case cases[] = {
      {{}, {}, {}, false},
      {{".managed-local-api-key-1"}, {}, {}, false},
      {{"tavrin-local-model", "managed-local-8093-41.json"}, {"sub"}, {}, false},
      {{}, {"old.log"}, {}, true},
      {{"managed-local-a-1-8093.log", ".managed-local-api-key-1", ".hidden.log", "tavrin-local-model",
        "managed-local-8093-41.json"},
       {"sub"},
       {"managed-local-a-1-8093.log"},
       true},
  };
  for (const auto& c : cases) {
    fs::remove_all(serverLogs);
    fs::create_directories(serverLogs);
    for (const auto& file : c.files) writeFile(serverLogs / file, "x");
    for (const auto& sub : c.folders) fs::create_directories(serverLogs / sub);
    DiagnosticLog log(logOptions(false));
    const fs::path zip =
        DiagnosticsExporter::exportDiagnostics({.managedLocalLogDirectory = serverLogs}, log, options);
    std::vector<std::string> copied;
    bool folderExists = false;
    const std::string prefix = folder + "/managed-local-daemon-logs/";
    for (const auto& entry : zipEntries(zip)) {
      if (entry == prefix) folderExists = true;
      if (entry.starts_with(prefix) && entry != prefix) copied.push_back(entry.substr(prefix.size()));
    }
    EXPECT_EQ(folderExists, c.folderExists) << c.files.size() << " files";
    EXPECT_EQ(copied, c.expected);
  }
}

// Links (symbolic or hard), files of another user, FIFOs and folders under a log's name are
// left out and listed, never followed nor failing the export; a huge log is cut to its end.
TEST_F(DiagnosticsExporterTest, OnlyRegularFilesAreCopiedAndHugeLogsKeepTheirEnd) {
  const fs::path serverLogs = root / "server-logs";
  writeFile(serverLogs / ".managed-local-api-key-1", "SECRET-KEY");
  fs::create_symlink(serverLogs / ".managed-local-api-key-1", serverLogs / "server.log");
  fs::create_hard_link(serverLogs / ".managed-local-api-key-1", serverLogs / "linked.log");
  std::vector<std::string> refused{"server.log", "linked.log", "fifo.log", "folder.log"};
  // Only the superuser can give a file away (to nobody).
  if (::geteuid() == 0) {
    writeFile(serverLogs / "foreign.log", "SECRET-KEY of another user");
    ASSERT_EQ(::chown((serverLogs / "foreign.log").c_str(), 65534, 65534), 0);
    refused.push_back("foreign.log");
  }
  ASSERT_EQ(::mkfifo((serverLogs / "fifo.log").c_str(), 0600), 0);
  fs::create_directories(serverLogs / "folder.log");
  writeFile(serverLogs / "fine.log", "fine");
  {
    std::ofstream huge(serverLogs / "huge.log", std::ios::binary);
    huge.seekp(64 * 1024 * 1024);
    huge << "\nTHE END\n";
  }
  DiagnosticLog log(logOptions(true));
  log.log("app", DiagnosticLog::Level::info, "app.ready", "Ready");
  (void)log.recentEntries(1);  // the record has reached the file
  const fs::path ownLogs = root / "logs";
  ASSERT_EQ(::mkfifo((ownLogs / "tavrin-log-1.ndjson").c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  const fs::path zip = DiagnosticsExporter::exportDiagnostics(
      {.errorMessage = "Incorrect API key provided: sk-abcdefghijklmnop0123",
       .managedLocalLogDirectory = serverLogs},
      log, options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  std::vector<std::string> copied;
  const std::string prefix = folder + "/managed-local-daemon-logs/";
  for (const auto& entry : zipEntries(zip))
    if (entry.starts_with(prefix) && entry != prefix) copied.push_back(entry.substr(prefix.size()));
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"fine.log", "huge.log"}));
  EXPECT_EQ(unzipped(zip, "managed-local-daemon-logs/huge.log"), "THE END\n");
  EXPECT_FALSE(unzipped(zip, "logs/tavrin-log-0.ndjson").empty());
  const std::string skipped = unzipped(zip, "skipped-files.txt");
  refused.insert(refused.end(), {"huge.log", "tavrin-log-1.ndjson"});
  for (const auto& name : refused)
    EXPECT_NE(skipped.find(name), std::string::npos) << name << " in " << skipped;
  EXPECT_EQ(runCommand("unzip -p " + shellQuoted(zip.string()) + " | grep -c SECRET-KEY").output, "0\n");
  EXPECT_NE(unzipped(zip, "environment.json").find("Incorrect API key provided: <redacted>"),
            std::string::npos)
      << "the exported last error keeps no key";
}

// A file longer than the export copies is copied from the first whole line after its cut: a
// saved key that straddles the cut would otherwise leave its second half in the bundle, where
// the scrub by value cannot know it. Alike for every file the export cuts: a log of the
// server's, one of our own and a crash report.
TEST_F(DiagnosticsExporterTest, ALongFileIsCopiedFromTheFirstWholeLineAfterItsCut) {
  const std::string key = "opaque-refresh-2Lk9Wq7Zp3Xr5Tn8Vb4Mc6";
  const std::string secondHalf = key.substr(key.size() / 2);
  const std::string head = "first line\nrejected " + key;
  // The export keeps the last 16 MiB: the cut falls in the middle of the key, whose line goes
  // on (a hole of zero bytes) up to the last line.
  const std::size_t size = head.size() - secondHalf.size() + 16 * 1024 * 1024;
  const std::string lastLine = "THE END\n";
  const auto files = fileOfEachKind([&](const fs::path& file) { writeWithHole(file, head, size, lastLine); });
  DiagnosticLog log(logOptions(true));
  const fs::path zip = DiagnosticsExporter::exportDiagnostics(
      {.managedLocalLogDirectory = files.front().file.parent_path(), .savedSecrets = {key}}, log, options);
  for (const auto& [file, entry] : files) {
    const std::string copied = unzipped(zip, entry);
    EXPECT_EQ(copied.find(secondHalf), std::string::npos) << entry << " keeps the key's second half";
    EXPECT_TRUE(copied == lastLine) << entry << ": " << copied.size() << " bytes from "
                                    << copied.substr(0, 40);
  }
}

// A line that begins exactly at the cut is whole: the byte before the cut ends the line before.
TEST_F(DiagnosticsExporterTest, ALineThatBeginsAtTheCutIsKept) {
  const std::string head = "first line\n";
  const std::string kept = "kept line\n";
  const std::string lastLine = "THE END\n";
  const std::size_t size = head.size() + 16 * 1024 * 1024;
  const fs::path serverLog = root / "server-logs" / "managed-local-1.log";
  writeWithHole(serverLog, head + kept, size, lastLine);
  DiagnosticLog log(logOptions(false));
  const fs::path zip = DiagnosticsExporter::exportDiagnostics(
      {.managedLocalLogDirectory = serverLog.parent_path()}, log, options);
  const std::string copied = unzipped(zip, "managed-local-daemon-logs/managed-local-1.log");
  EXPECT_EQ(copied.size(), size - head.size());
  EXPECT_TRUE(copied.starts_with(kept) && copied.ends_with("\n" + lastLine))
      << copied.size() << " bytes from " << copied.substr(0, 40);
}

// A last line torn where its writer stopped, inside a saved key, is not a whole record: the
// bundle keeps the lines before it, and neither half of the key.
TEST_F(DiagnosticsExporterTest, ALastLineTornInsideAKeyIsLeftOut) {
  const std::string key = "opaque-refresh-2Lk9Wq7Zp3Xr5Tn8Vb4Mc6";
  const std::string firstHalf = key.substr(0, key.size() / 2);
  const std::string secondHalf = key.substr(key.size() / 2);
  const auto files =
      fileOfEachKind([&](const fs::path& file) { writeFile(file, "first line\nrejected " + firstHalf); });
  DiagnosticLog log(logOptions(true));
  const fs::path zip = DiagnosticsExporter::exportDiagnostics(
      {.managedLocalLogDirectory = files.front().file.parent_path(), .savedSecrets = {key}}, log, options);
  const std::string skipped = unzipped(zip, "skipped-files.txt");
  for (const auto& [file, entry] : files) {
    EXPECT_EQ(unzipped(zip, entry), "first line\n") << entry;
    EXPECT_NE(skipped.find(file.string() + ": its last line, unfinished, is left out"), std::string::npos)
        << skipped;
  }
  const std::string bundle = runCommand("unzip -p " + shellQuoted(zip.string())).output;
  EXPECT_EQ(bundle.find(firstHalf), std::string::npos);
  EXPECT_EQ(bundle.find(secondHalf), std::string::npos);
}

// A link in the place of the server's log folder is refused as a link under a log's name is:
// the folder it leads to is not read, and the bundle says it was left out.
TEST_F(DiagnosticsExporterTest, ALinkInPlaceOfTheServersLogFolderIsNotFollowed) {
  const fs::path elsewhere = root / "elsewhere";
  writeFile(elsewhere / "keys.log", "SECRET-KEY");
  const fs::path serverLogs = root / "server-logs";
  fs::create_symlink(elsewhere, serverLogs);
  DiagnosticLog log(logOptions(false));
  const fs::path zip =
      DiagnosticsExporter::exportDiagnostics({.managedLocalLogDirectory = serverLogs}, log, options);
  for (const auto& entry : zipEntries(zip))
    EXPECT_FALSE(entry.starts_with(folder + "/managed-local-daemon-logs/")) << entry;
  EXPECT_EQ(runCommand("unzip -p " + shellQuoted(zip.string()) + " | grep -c SECRET-KEY").output, "0\n");
  EXPECT_NE(
      unzipped(zip, "skipped-files.txt").find(serverLogs.string() + ": a link to a folder is not followed"),
      std::string::npos);
}

// A key a server quoted in its error reaches the app's last error and the log; no file of
// the bundle may carry it, the debug summary's "Last Error" line included.
TEST_F(DiagnosticsExporterTest, NoFileOfTheBundleKeepsAQuotedKey) {
  const std::string key = "sk-proj-Q7eXampleKey0123456789abcdef";
  const std::string error = "Incorrect API key provided: " + key;
  DiagnosticLog log(logOptions(true));
  log.log("formatting", DiagnosticLog::Level::error, "llm.request.failed", error, {{"error", error}});
  (void)log.recentEntries(1);
  const fs::path zip = DiagnosticsExporter::exportDiagnostics({.errorMessage = error}, log, options);
  const auto entries = zipEntries(zip);
  std::size_t filesRead = 0;
  for (const auto& entry : entries) {
    if (entry.ends_with('/')) continue;
    ++filesRead;
    const std::string text = unzipped(zip, entry.substr(folder.size() + 1));
    EXPECT_EQ(text.find(key.substr(8)), std::string::npos) << entry << " keeps the key:\n" << text;
  }
  EXPECT_GE(filesRead, 6u) << "every piece of the bundle was read";
  EXPECT_NE(unzipped(zip, "debug-summary.txt").find("\nLast Error: Incorrect API key provided: <redacted>\n"),
            std::string::npos);
}

// The user's saved keys and tokens leave with no file of the bundle, whatever their form:
// in the last error, the log, the managed local server's text and logs and a crash report.
TEST_F(DiagnosticsExporterTest, NoFileOfTheBundleKeepsASavedKeyOfAnyForm) {
  const std::vector<std::string> saved = {
      "csk-4v7q1w5e6r0t8f3k2m9x4v7q1w5e6r",
      "fw_3a9Fq7Lm2Xp8Rk4Tz6VbN1cD",
      "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "3f2b8c1e-7a4d-4e9b-9c2f-5d6e7f8a9b0c",
      "a1b2c3d4e5f6a7b8.Zx9Yw8Vu7Ts6Rq5Po4",
      "pplx-4kF9mQ2xL7pR8sT1vW3yZ5bNa6Hc",
      "hf_AbCdEfGhIjKlMnOpQrStUvWxYz01",
      "opaque-refresh-2Lk9Wq7Zp3Xr5Tn8",
  };
  std::string mentions;
  for (const auto& key : saved) mentions += "rejected " + key + ", ";
  const fs::path serverLogs = root / "server-logs";
  writeFile(serverLogs / "managed-local-1.log", mentions + "\n");
  writeFile(*options.crashReportsDirectory / "Tavrin-1.crash", mentions + "\n");
  setAge(*options.crashReportsDirectory / "Tavrin-1.crash", std::chrono::hours(1));
  DiagnosticLog log(logOptions(true));
  log.log("formatting", DiagnosticLog::Level::error, "llm.request.failed", mentions);
  (void)log.recentEntries(1);  // the record has reached the file
  const fs::path zip = DiagnosticsExporter::exportDiagnostics({.errorMessage = mentions,
                                                               .managedLocalDiagnosticsText = mentions,
                                                               .managedLocalLogDirectory = serverLogs,
                                                               .savedSecrets = saved},
                                                              log, options);
  const std::string bundle = runCommand("unzip -p " + shellQuoted(zip.string())).output;
  for (const auto& key : saved) EXPECT_EQ(bundle.find(key), std::string::npos) << key;
  EXPECT_NE(unzipped(zip, "crashes/Tavrin-1.crash").find("rejected <redacted>, "), std::string::npos);
  EXPECT_NE(unzipped(zip, "managed-local-daemon-logs/managed-local-1.log").find("rejected <redacted>, "),
            std::string::npos);
  EXPECT_NE(unzipped(zip, "debug-summary.txt").find("\nLast Error: rejected <redacted>, "),
            std::string::npos);
}

// A saved key that a JSON writer escapes ("/", '"', "\", letters beyond ASCII) leaves with no
// file of the bundle in any of its written forms: our log's record of a message that quotes it
// and a server's JSON body (escaped once and twice), a crash report and a server log of
// writers that escape it otherwise.
TEST_F(DiagnosticsExporterTest, NoFileOfTheBundleKeepsASavedKeyInAnEscapedForm) {
  const std::string slashed = "aB3dE6gH9/jK2mN5pQ8+sT1vW4yZ7bC0eF3hJ6kM9nP==";
  const std::string quoted = "Tk9\"quoted\\slash-Lm2x";
  const std::string accented = "p\xC3\xA4ssw\xC3\xB6rd-Qx7Lm2Zk";
  DiagnosticLog log(logOptions(true));
  log.log("formatting", DiagnosticLog::Level::error, "llm.request.failed",
          "rejected " + slashed + " and " + quoted +
              R"(: {"error":"bad key aB3dE6gH9\/jK2mN5pQ8+sT1vW4yZ7bC0eF3hJ6kM9nP=="})");
  (void)log.recentEntries(1);  // the record has reached the file
  const std::string record = readFileTail(root / "logs" / "tavrin-log-0.ndjson", 1 << 20)->bytes;
  for (const std::string form : {R"(aB3dE6gH9\/jK2)", R"(aB3dE6gH9\\\/jK2)", R"(Tk9\"quoted\\slash)"})
    ASSERT_NE(record.find(form), std::string::npos) << "the log holds " << form << ":\n" << record;
  writeFile(*options.crashReportsDirectory / "Tavrin-1.crash",
            R"({"key":"aB3dE6gH9\u002FjK2mN5pQ8\u002bsT1vW4yZ7bC0eF3hJ6kM9nP=="})"
            "\n");
  setAge(*options.crashReportsDirectory / "Tavrin-1.crash", std::chrono::hours(1));
  const fs::path serverLogs = root / "server-logs";
  writeFile(serverLogs / "server.log", R"(auth "p\u00e4ssw\u00f6rd-Qx7Lm2Zk" refused)"
                                       "\n");
  const fs::path zip = DiagnosticsExporter::exportDiagnostics({.errorMessage = quoted,
                                                               .managedLocalLogDirectory = serverLogs,
                                                               .savedSecrets = {slashed, quoted, accented}},
                                                              log, options);
  const std::string bundle = runCommand("unzip -p " + shellQuoted(zip.string())).output;
  // What follows the first escaped character of each key: any form that kept it keeps this.
  for (const std::string rest : {"jK2mN5pQ8", "sT1vW4yZ7bC0", "slash-Lm2x", "rd-Qx7Lm2Zk"})
    EXPECT_EQ(bundle.find(rest), std::string::npos) << rest << " in:\n" << bundle;
  EXPECT_NE(unzipped(zip, "logs/tavrin-log-0.ndjson").find("rejected <redacted> and <redacted>: "),
            std::string::npos);
  EXPECT_EQ(unzipped(zip, "crashes/Tavrin-1.crash"), R"({"key":"<redacted>"})"
                                                     "\n");
  EXPECT_EQ(unzipped(zip, "managed-local-daemon-logs/server.log"), R"(auth "<redacted>" refused)"
                                                                   "\n");
}

// No folder the export reads is reached through a link in its place: not the crash reports'
// nor the log's; the bundle says what it left out.
TEST_F(DiagnosticsExporterTest, ALinkInPlaceOfTheCrashReportsOrTheLogFolderIsNotFollowed) {
  const fs::path elsewhere = root / "elsewhere";
  writeFile(elsewhere / "Tavrin-1.crash", "SECRET-KEY");
  writeFile(elsewhere / "tavrin-log-0.ndjson", "SECRET-KEY");
  fs::create_symlink(elsewhere, *options.crashReportsDirectory);
  DiagnosticLog::Options linkedLog = logOptions(true);
  linkedLog.logsDirectory = root / "linked-logs";
  fs::create_symlink(elsewhere, *linkedLog.logsDirectory);
  DiagnosticLog log(linkedLog);
  const fs::path zip = DiagnosticsExporter::exportDiagnostics({}, log, options);
  for (const auto& entry : zipEntries(zip)) {
    EXPECT_FALSE(entry.starts_with(folder + "/crashes/")) << entry;
    EXPECT_FALSE(entry.starts_with(folder + "/logs/") && entry != folder + "/logs/") << entry;
  }
  EXPECT_EQ(runCommand("unzip -p " + shellQuoted(zip.string()) + " | grep -c SECRET-KEY").output, "0\n");
  const std::string skipped = unzipped(zip, "skipped-files.txt");
  for (const auto& link : {*options.crashReportsDirectory, *linkedLog.logsDirectory})
    EXPECT_NE(skipped.find(link.string() + ": a link to a folder is not followed"), std::string::npos)
        << skipped;
  EXPECT_EQ(log.recentEntries(1).back().metadata.at("crashCount"), "0");
}

TEST_F(DiagnosticsExporterTest, AFailingArchiverFailsTheExportAndLeavesNoWorkFolder) {
  fs::create_directories(*options.outputDirectory);
  writeFile(*options.outputDirectory / (folder + ".zip"), "older zip");
  options.archiver = "/bin/false";
  DiagnosticLog log(logOptions(false));
  try {
    DiagnosticsExporter::exportDiagnostics({}, log, options);
    FAIL() << "the export succeeded";
  } catch (const DiagnosticsExporter::ExportError& error) {
    EXPECT_EQ(error.status(), 1);
    EXPECT_STREQ(error.what(), "Failed to create diagnostics zip (status 1)");
  }
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
  EXPECT_FALSE(fs::exists(*options.outputDirectory / (folder + ".zip")));
  const auto events = log.recentEntries(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventCode, "diagnostics.export.failed");
  EXPECT_EQ(events[0].level, DiagnosticLog::Level::error);
  EXPECT_TRUE(events[0].metadata.contains("outputDirectory"));
}

TEST_F(DiagnosticsExporterTest, AnExistingZipOfTheSameNameIsReplaced) {
  fs::create_directories(*options.outputDirectory);
  writeFile(*options.outputDirectory / (folder + ".zip"), "older zip");
  DiagnosticLog log(logOptions(false));
  const fs::path zip = DiagnosticsExporter::exportDiagnostics({}, log, options);
  EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(zip.string())).exitCode, 0);
}

TEST(DiagnosticsExporterCommandTest, CommandBlocksNameTheCommandAndCarryAllItsOutput) {
  EXPECT_EQ(DiagnosticsExporter::runCommand("/bin/echo", {}), "$ /bin/echo \n\n");
  EXPECT_EQ(DiagnosticsExporter::runCommand("/bin/echo", {"a", "b"}), "$ /bin/echo a b\na b\n");
  EXPECT_TRUE(
      DiagnosticsExporter::runCommand("/nonexistent", {"x"}).starts_with("$ /nonexistent x\nfailed: "));
  const std::string big = DiagnosticsExporter::runCommand("/usr/bin/head", {"-c", "1048576", "/dev/zero"});
  EXPECT_EQ(big.size(), std::string("$ /usr/bin/head -c 1048576 /dev/zero\n").size() + 1048576);
  // Output that is not UTF-8 counts as empty.
  EXPECT_EQ(DiagnosticsExporter::runCommand("/usr/bin/printf", {"\\377"}), "$ /usr/bin/printf \\377\n");
}

TEST(ExceptionTextTest, TheExceptionsOwnWordsElseTheCallers) {
  struct Case {
    std::exception_ptr error;
    std::string expected;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("disk full")), "disk full"},
      {std::make_exception_ptr(42), "Nothing was said"},
      {nullptr, "Nothing was said"},
  };
  for (const auto& c : cases) EXPECT_EQ(exceptionText(c.error, "Nothing was said"), c.expected);
  EXPECT_EQ(exceptionText(std::make_exception_ptr(7)), "unknown error");
}

}  // namespace
}  // namespace tavrin::foundation
