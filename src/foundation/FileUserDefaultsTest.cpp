#include "foundation/FileUserDefaults.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/AtomicFile.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"
#include "testsupport/Command.h"
#include "testsupport/FolderMoves.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/StderrCapture.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;

class FileUserDefaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::processSandbox() / "defaults" /
              testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "suite.json";
  }

  std::unique_ptr<FileUserDefaults> open() {
    return std::make_unique<FileUserDefaults>(
        file_, background_, [this](const UserDefaultsProblem& p) { problems_.push_back(p); });
  }

  std::string fileContent() const {
    std::ifstream stream{file_, std::ios::binary};
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
  }

  void writeFile(std::string_view content) const { std::ofstream{file_, std::ios::binary} << content; }

  runtime::VirtualExecutor background_;
  fs::path folder_;
  fs::path file_;
  std::vector<UserDefaultsProblem> problems_;
};

TEST_F(FileUserDefaultsTest, EveryTypeSurvivesAReload) {
  const std::map<std::string, UserDefaultsValue> values{
      {"bool", true},
      {"integer", std::int64_t{-9'007'199'254'740'993}},
      {"number", 0.1},
      {"notANumber", std::numeric_limits<double>::infinity()},
      {"text", std::string{"snippet with / and \"quotes\" and ✓"}},
      {"list", std::vector<std::string>{"a", "", "c"}},
      {"data", UserDefaultsData{0, 255, '/', '+'}},
      {"json", Json::parse(R"({"z":[1,2.5,null],"a":{"b":"c"}})")},
  };
  {
    auto defaults = open();
    for (const auto& [key, value] : values) defaults->setObject(key, value);
  }
  EXPECT_EQ(open()->dictionaryRepresentation(), values);
  EXPECT_TRUE(problems_.empty());
}

TEST_F(FileUserDefaultsTest, WritesLaterOnTheQueueCoalescingChanges) {
  auto defaults = open();
  for (int i = 0; i < 100; ++i) defaults->setInteger("counter", i);
  EXPECT_EQ(defaults->integer("counter"), 99);
  EXPECT_FALSE(fs::exists(file_)) << "nothing is written on the caller's thread";
  EXPECT_LE(background_.runUntilIdle(), 2U);
  EXPECT_EQ(fileContent(), "{\n  \"counter\" : {\n    \"integer\" : 99\n  }\n}\n");
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileUserDefaultsTest, FlushWritesAtOnceAndDestructionFlushes) {
  auto defaults = open();
  defaults->setBool("journal", true);
  EXPECT_TRUE(defaults->flush());
  EXPECT_NE(fileContent().find("journal"), std::string::npos);
  defaults->setBool("late", true);
  defaults.reset();
  EXPECT_TRUE(open()->boolean("late"));
  background_.runUntilIdle();  // what the queue left behind must not touch the destroyed store
}

TEST_F(FileUserDefaultsTest, ConcurrentWritersOnABackgroundPoolEndUpInTheFile) {
  runtime::ThreadPool pool{2};
  {
    FileUserDefaults defaults{file_, pool};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&defaults, t] {
        for (int i = 0; i <= 200; ++i) defaults.setInteger("writer" + std::to_string(t), i);
      });
    }
    for (auto& writer : writers) writer.join();
  }
  FileUserDefaults reloaded{file_, pool};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reloaded.integer("writer" + std::to_string(t)), 200);
}

TEST_F(FileUserDefaultsTest, AnUnchangedStoreDoesNotRewriteItsFile) {
  writeFile(R"({"kept":{"text":"as written"}})");
  open().reset();
  EXPECT_EQ(fileContent(), R"({"kept":{"text":"as written"}})");
}

TEST_F(FileUserDefaultsTest, CorruptFilesAreMovedAsideAndReported) {
  for (std::string_view corrupt : {R"({"a":{"text":)", R"([1,2])", R"("text")", "\xff\xfe"}) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    problems_.clear();
    writeFile(corrupt);
    auto defaults = open();
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty()) << corrupt;
    ASSERT_EQ(problems_.size(), 1U) << corrupt;
    EXPECT_EQ(problems_[0].kind, UserDefaultsProblem::Kind::corruptFileMovedAside);
    EXPECT_FALSE(fs::exists(file_));
    std::ifstream aside{problems_[0].movedTo};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{aside}, {}), corrupt);
    EXPECT_EQ(problems_[0].movedTo.parent_path(), folder_);

    defaults->setBool("fresh", true);
    defaults->flush();
    EXPECT_TRUE(fs::exists(problems_[0].movedTo)) << "the corrupt copy is kept";
  }
}

TEST_F(FileUserDefaultsTest, OneUndecodableValueCostsOnlyItself) {
  for (std::string_view bad : {R"({"colour":"red"})", R"({"integer":1.5})", R"({"data":"not base64!"})",
                               R"({"text":"x","bool":true})", R"({"textList":["a",1]})", R"("bare")"}) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    problems_.clear();
    const std::string content = R"({"snippets":{"json":[{"id":"s1"}]},"a":)" + std::string{bad} +
                                R"(,"dictionary":{"data":"AAE="},"pill":{"bool":true}})";
    writeFile(content);
    {
      auto defaults = open();
      EXPECT_EQ(defaults->json("snippets"), Json::parse(R"([{"id":"s1"}])")) << bad;
      EXPECT_EQ(defaults->data("dictionary"), (UserDefaultsData{0, 1})) << bad;
      EXPECT_TRUE(defaults->boolean("pill")) << bad;
      EXPECT_FALSE(defaults->contains("a")) << bad;
      EXPECT_EQ(defaults->object("a.unreadable"), UserDefaultsValue{Json::parse(bad)}) << bad;
      ASSERT_EQ(problems_.size(), 1U) << bad;
      EXPECT_EQ(problems_[0].kind, UserDefaultsProblem::Kind::unreadableValueKeptAside);
      EXPECT_NE(problems_[0].detail.find("\"a\""), std::string::npos) << problems_[0].detail;
    }
    const Json written = Json::parse(fileContent());
    EXPECT_EQ(written["a"], Json::parse(bad)) << "the value stays as written until its key is set";
    EXPECT_EQ(written["a.unreadable"], Json::parse(R"({"json":)" + std::string{bad} + "}"));
  }
}

TEST_F(FileUserDefaultsTest, AnEmptyFileIsAnEmptyStore) {
  writeFile("");
  auto defaults = open();
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  EXPECT_TRUE(problems_.empty());
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(FileUserDefaultsTest, AnOversizedFileIsMovedAsideUnread) {
  writeFile("{}");
  fs::resize_file(file_, std::uintmax_t{3} << 30);  // sparse: reading it whole would take gigabytes
  auto defaults = open();
  ASSERT_EQ(problems_.size(), 1U);
  EXPECT_EQ(problems_[0].kind, UserDefaultsProblem::Kind::corruptFileMovedAside);
  EXPECT_NE(problems_[0].detail.find("3221225472 bytes"), std::string::npos) << problems_[0].detail;
  EXPECT_EQ(fs::file_size(problems_[0].movedTo), std::uintmax_t{3} << 30);
  fs::remove(problems_[0].movedTo);
}

TEST_F(FileUserDefaultsTest, TwoStoresOnOneSuiteKeepEachOthersChanges) {
  writeFile(R"({"shared":{"text":"before"}})");
  auto first = open();
  auto second = open();
  first->setString("mine", "first");
  first->setString("shared", "from first");
  EXPECT_TRUE(first->flush());
  second->setString("yours", "second");
  second->setString("shared", "before");  // what it already holds: no change to write
  second->remove("absent");
  EXPECT_TRUE(second->flush());
  first.reset();
  second.reset();
  auto reloaded = open();
  EXPECT_EQ(reloaded->string("mine"), "first");
  EXPECT_EQ(reloaded->string("yours"), "second");
  EXPECT_EQ(reloaded->string("shared"), "from first");
}

// A settings probe process that has loaded the suite and waits for its signal to write.
class SettingsProbe {
 public:
  SettingsProbe(const fs::path& file, const std::string& key, const std::string& value)
      : output_(::popen((std::string{TAVRIN_SETTINGS_PROBE} + " " + testsupport::shellQuoted(file.string()) +
                         " " + key + " " + value)
                            .c_str(),
                        "r")) {
    char line[64] = {};
    if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
      std::sscanf(line, "ready %d", &pid_);
    }
  }
  // The next line it prints.
  std::string readLine() {
    char line[64] = {};
    if (output_ == nullptr || std::fgets(line, sizeof line, output_) == nullptr) return "<end>";
    return line;
  }
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // Lets it write and exit; true when it ended well.
  bool finish() {
    if (output_ == nullptr || pid_ <= 0) return false;
    ::kill(pid_, SIGUSR1);
    return ::pclose(std::exchange(output_, nullptr)) == 0;
  }
  ~SettingsProbe() {
    if (output_ != nullptr) {
      if (pid_ > 0) ::kill(pid_, SIGKILL);
      ::pclose(output_);
    }
  }

 private:
  FILE* output_;
  int pid_ = 0;
};

TEST_F(FileUserDefaultsTest, TwoProcessesOnOneSuiteEachKeepTheirChange) {
  writeFile(R"({"shared":{"text":"before"}})");
  SettingsProbe first(file_, "mine", "first");
  SettingsProbe second(file_, "yours", "second");
  ASSERT_TRUE(first.finish());
  ASSERT_TRUE(second.finish());
  auto reloaded = open();
  EXPECT_EQ(reloaded->string("mine"), "first");
  EXPECT_EQ(reloaded->string("yours"), "second");
  EXPECT_EQ(reloaded->string("shared"), "before");
}

TEST_F(FileUserDefaultsTest, AfterAWriterIsKilledMidWriteTheNextLaunchLeavesNoTemporaryFile) {
  for (int round = 0; round < 3; ++round) {
    {
      SettingsProbe writer(file_, "--churn", "-");
      for (int n = 0; n < 5 + 3 * round; ++n) ASSERT_EQ(writer.readLine(), "wrote\n");
      writer.kill();
    }
    // A minute later, as far as the files can tell.
    for (const auto& entry : fs::directory_iterator{folder_}) {
      fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes{2});
    }
    auto defaults = open();
    EXPECT_TRUE(defaults->string("churn").has_value()) << "the last acknowledged write is there";
    for (const auto& entry : fs::directory_iterator{folder_}) {
      EXPECT_FALSE(isAtomicWriteTemporary(entry.path())) << entry.path();
    }
  }
}

TEST_F(FileUserDefaultsTest, ARemovalIsMergedAsARemoval) {
  writeFile(R"({"gone":{"text":"x"},"kept":{"text":"y"}})");
  auto first = open();
  auto second = open();
  first->remove("gone");
  EXPECT_TRUE(first->flush());
  second->setString("added", "z");
  second.reset();
  first.reset();
  EXPECT_EQ(Json::parse(fileContent()), Json::parse(R"({"added":{"text":"z"},"kept":{"text":"y"}})"));
}

TEST_F(FileUserDefaultsTest, SettingAValueItAlreadyHasChangesNothing) {
  writeFile(R"({"kept":{"text":"as written"}})");
  {
    auto defaults = open();
    int heard = 0;
    auto observation = defaults->observe([&](const std::string&) { ++heard; });
    defaults->setString("kept", "as written");
    EXPECT_EQ(heard, 0);
  }
  EXPECT_EQ(fileContent(), R"({"kept":{"text":"as written"}})");
}

TEST_F(FileUserDefaultsTest, ASymlinkedSuiteIsWrittenThroughItsLink) {
  fs::create_directories(folder_ / "dotfiles");
  std::ofstream{folder_ / "dotfiles" / "suite.json"} << R"({"old":{"bool":true}})";
  fs::create_symlink("dotfiles/suite.json", file_);
  {
    auto defaults = open();
    defaults->setBool("new", true);
  }
  EXPECT_TRUE(fs::is_symlink(file_));
  auto reloaded = open();
  EXPECT_TRUE(reloaded->boolean("old"));
  EXPECT_TRUE(reloaded->boolean("new"));
}

TEST_F(FileUserDefaultsTest, TemporaryFilesOfKilledWritersAreRemovedAtLaunch) {
  const fs::path leftover = folder_ / ".suite.json.tmp-Ab12Cd";
  std::ofstream{leftover} << R"({"half":)";
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes{2});
  open().reset();
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(FileUserDefaultsTest, ASecondCorruptFileGetsItsOwnName) {
  writeFile("garbage 1");
  open().reset();
  writeFile("garbage 2");
  open().reset();
  ASSERT_EQ(problems_.size(), 2U);
  EXPECT_NE(problems_[0].movedTo, problems_[1].movedTo);
  EXPECT_TRUE(fs::exists(problems_[0].movedTo));
  EXPECT_TRUE(fs::exists(problems_[1].movedTo));
}

TEST_F(FileUserDefaultsTest, AFailedWriteIsReportedAndRetried) {
  file_ = folder_ / "blocked" / "suite.json";
  std::ofstream{folder_ / "blocked"} << "a file where the folder should be";
  auto defaults = open();
  defaults->setBool("x", true);
  EXPECT_FALSE(defaults->flush());
  ASSERT_EQ(problems_.size(), 1U);
  EXPECT_EQ(problems_[0].kind, UserDefaultsProblem::Kind::writeFailed);
  EXPECT_TRUE(defaults->boolean("x")) << "the value stays readable in memory";
  EXPECT_FALSE(defaults->flush()) << "the change is still not on disk";

  fs::remove(folder_ / "blocked");
  EXPECT_TRUE(defaults->flush());
  EXPECT_EQ(problems_.size(), 2U);
  EXPECT_TRUE(fs::exists(file_));
}

// A settings folder on a disk that is full, or read-only, before the changes are made: the
// store says why from the first failed write, keeps the changes (a removal too) owed, keeps
// them at quit in the spare folder (the session's runtime folder) when its own folder takes
// nothing, and says on stderr that a logout would lose them. The next launch takes them back
// over the file's content, still says why while the disk takes nothing, and writes them once
// it does; the kept file then goes.
TEST_F(FileUserDefaultsTest, ChangesAFullOrReadOnlyDiskDidNotTakeAreKeptForTheNextLaunch) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    const fs::path config = folder_ / (readOnly ? "config-read-only" : "config-full");
    TAVRIN_MOUNT_SMALL_DISK(configDisk, config, 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder_ / (readOnly ? "run-read-only" : "run-full"), 256 * 1024);
    const fs::path spare = runtimeDisk->folder() / "Tavrin";
    const fs::path file = config / "tavrin" / "suite.json";
    fs::create_directories(file.parent_path());
    std::ofstream{file} << R"({"privacy":{"bool":true},"words":{"text":"old"},"gone":{"bool":true}})";
    const auto reopen = [&] { return std::make_unique<FileUserDefaults>(file, background_, nullptr, spare); };
    const fs::path keptInSpare =
        KeptChangesPlaces{file.parent_path(), spare}.files("suite.unsaved.json").back().file;

    auto defaults = reopen();
    readOnly ? configDisk->setReadOnly(true) : configDisk->fill();
    std::atomic<int> told = 0;
    const auto listening = defaults->subscribeToUnsavedWriteFailure([&] { ++told; });
    defaults->setBool("privacy", false);
    defaults->setString("words", "Kubernetes");
    defaults->remove("gone");
    EXPECT_FALSE(defaults->flush());
    EXPECT_TRUE(fs::exists(keptInSpare)) << "kept at the failed write, before any quit";
    const UnsavedWriteFailure expected{readOnly ? WriteFailureCause::readOnly : WriteFailureCause::noSpace,
                                       file.parent_path()};
    EXPECT_EQ(defaults->unsavedWriteFailure(), expected);
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(defaults->unsavedKeys(), (std::vector<std::string>{"gone", "privacy", "words"}));
    testsupport::StderrCapture stderrLines;
    EXPECT_TRUE(defaults->keepUnsavedChanges());
    const auto said = stderrLines.finish();
    EXPECT_NE(said.find("kept 3 setting change(s) (gone, privacy, words)"), std::string::npos) << said;
    EXPECT_NE(said.find(keptInSpare.string()), std::string::npos) << said;
    EXPECT_NE(said.find("a logout or restart clears that folder"), std::string::npos) << said;
    EXPECT_EQ(said.find("Kubernetes"), std::string::npos) << "no value: " << said;
    defaults.reset();

    // The next launch while the disk still takes nothing honours the changes and says why.
    auto relaunched = reopen();
    EXPECT_FALSE(relaunched->boolean("privacy", true));
    EXPECT_EQ(relaunched->string("words"), "Kubernetes");
    EXPECT_FALSE(relaunched->contains("gone"));
    EXPECT_EQ(relaunched->unsavedWriteFailure(), expected);
    EXPECT_EQ(relaunched->changesTakenBack(), (KeptChangesFile{keptInSpare, true}));
    relaunched.reset();

    readOnly ? configDisk->setReadOnly(false) : configDisk->free();
    auto withRoom = reopen();
    EXPECT_FALSE(withRoom->unsavedWriteFailure());
    EXPECT_FALSE(withRoom->changesTakenBack());
    EXPECT_FALSE(fs::exists(keptInSpare)) << "the settings file holds them now";
    std::ifstream stored{file};
    const auto onDisk = parseJson(std::string{std::istreambuf_iterator<char>(stored), {}});
    EXPECT_EQ(onDisk, parseJson(R"({"privacy":{"bool":false},"words":{"text":"Kubernetes"}})"));
  }
}

// A quit on a full settings disk keeps a changed setting beside the settings file (the file did
// not fit, the small kept file did) or, on a disk that takes nothing, in the runtime folder. Then
// the settings folder moves: renamed; moved to another disk with a link left at the old path;
// reached through a link when it was kept, then moved to another disk and the link pointed there;
// or reached through a link that is then removed. The next launch, on the folder where it now is,
// takes the change back and writes it; no kept file is left. So it does when a launch and a quit
// on disks that still take nothing come first. A change kept in the runtime folder for a folder
// renamed since cannot be found: each launch says so, naming that folder. When the link comes to
// lead to another folder (pointed at one the user has, or replaced by a new, empty one), a launch
// through it leaves that folder's settings as they were and the change to the folder it was kept
// for, saying so when it sees the kept file; a launch on that folder by its own path takes it.
TEST_F(FileUserDefaultsTest, KeptChangesFollowTheSettingsFolderWhereverItMoves) {
  const auto bytesOf = [](const fs::path& file) -> std::optional<std::string> {
    if (!fs::exists(file)) return std::nullopt;
    std::ifstream stream{file, std::ios::binary};
    return std::string(std::istreambuf_iterator<char>(stream), {});
  };
  for (const auto& row : testsupport::folderMoveCases()) {
    SCOPED_TRACE(row.name());
    TAVRIN_MOUNT_SMALL_DISK(configDisk, folder_ / "disk", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(otherDisk, folder_ / "other-disk", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder_ / "run", 256 * 1024);
    const fs::path spare = runtimeDisk->folder() / "Tavrin";
    const auto real = configDisk->folder() / "config";
    const auto config = row.move.before(real, folder_ / "link");
    const auto launchAt = [&](const fs::path& folder) {
      return std::make_unique<FileUserDefaults>(
          folder / "tavrin" / "suite.json", background_,
          [this](const UserDefaultsProblem& p) { problems_.push_back(p); }, spare);
    };
    testsupport::StderrCapture quiet;
    auto defaults = launchAt(config);
    defaults->setString("words", std::string(8 * 1024, 'w'));
    ASSERT_TRUE(defaults->flush());
    configDisk->fill(row.keptBeside ? 4096 : 0);
    defaults->setBool("privacy", false);
    ASSERT_FALSE(defaults->flush());
    ASSERT_TRUE(defaults->keepUnsavedChanges());
    defaults.reset();
    ASSERT_EQ(fs::exists(config / "tavrin" / "suite.unsaved.json"), row.keptBeside);
    configDisk->free();

    const auto movedTo = row.move.move(config, otherDisk->folder());
    // The other folder a path now leads to keeps its own settings as they were.
    std::optional<std::string> othersWords;
    if (row.move.leadsElsewhere && !row.move.elsewhereIsNew) {
      othersWords = "the other folder's words";
      fs::create_directories(movedTo / "tavrin");
      std::ofstream{movedTo / "tavrin" / "suite.json"} << R"({"words":{"text":"the other folder's words"}})";
    }
    const auto othersFile = bytesOf(movedTo / "tavrin" / "suite.json");
    if (row.fullAgain) {
      configDisk->fill();
      otherDisk->fill();
      defaults = launchAt(movedTo);
      ASSERT_FALSE(defaults->boolean("privacy", true));
      ASSERT_TRUE(defaults->unsavedWriteFailure());
      ASSERT_TRUE(defaults->keepUnsavedChanges());
      defaults.reset();
      configDisk->free();
      otherDisk->free();
    }
    for (const char* launch : {"taken back", "the settings file holds it"}) {
      SCOPED_TRACE(launch);
      problems_.clear();
      defaults = launchAt(movedTo);
      EXPECT_EQ(defaults->boolean("privacy", true), !row.found());
      EXPECT_EQ(defaults->string("words"),
                row.move.leadsElsewhere ? othersWords : std::optional(std::string(8 * 1024, 'w')));
      EXPECT_FALSE(defaults->unsavedWriteFailure());
      if (!row.found() && !row.keptBeside) {
        const auto keptFor = (row.move.leadsElsewhere ? fs::canonical(real) : config) / "tavrin";
        const auto keptIn = KeptChangesPlaces({keptFor, spare}).files("suite.unsaved.json").back().file;
        ASSERT_EQ(problems_.size(), 1U) << "said at every launch";
        EXPECT_EQ(problems_[0].kind, row.move.leadsElsewhere
                                         ? UserDefaultsProblem::Kind::keptChangesOfAnotherFolder
                                         : UserDefaultsProblem::Kind::keptChangesOfGoneFolder);
        EXPECT_EQ(problems_[0].movedTo, keptFor);
        EXPECT_EQ(problems_[0].path, keptIn);
        EXPECT_TRUE(fs::exists(problems_[0].path)) << "left for a launch on that folder";
        EXPECT_EQ(defaults->keptChangesNotTaken(),
                  (UntakenKeptChanges{keptIn, keptFor, !row.move.leadsElsewhere, 1}))
            << "for the notice";
      } else {
        EXPECT_TRUE(problems_.empty());
        EXPECT_FALSE(defaults->keptChangesNotTaken());
      }
      defaults.reset();
    }
    if (row.move.leadsElsewhere) {
      EXPECT_EQ(bytesOf(movedTo / "tavrin" / "suite.json"), othersFile) << "the other folder is as it was";
      for (const char* launch : {"taken back by its own path", "the settings file holds it"}) {
        SCOPED_TRACE(launch);
        problems_.clear();
        defaults = launchAt(real);
        EXPECT_FALSE(defaults->boolean("privacy", true));
        EXPECT_EQ(defaults->string("words"), std::string(8 * 1024, 'w'));
        EXPECT_TRUE(problems_.empty());
        defaults.reset();
      }
    }
    EXPECT_FALSE(fs::exists(real / "tavrin" / "suite.unsaved.json"));
    EXPECT_FALSE(fs::exists(movedTo / "tavrin" / "suite.unsaved.json"));
    EXPECT_EQ(!fs::exists(spare) || fs::is_empty(spare), row.found() || row.move.leadsElsewhere);
    quiet.finish();
    fs::remove_all(folder_ / "link");
  }
}

// Two runs on one settings file, on disks that take nothing: each failed write, and each quit,
// keeps its own change in the runtime folder. The second run's launch did not take the first
// one's kept file (there was none yet), so it keeps its change under another name rather than
// over that file. The next launch with room takes both and writes them; no kept file is left.
TEST_F(FileUserDefaultsTest, AQuitNeverWritesOverAKeptFileItsLaunchDidNotTake) {
  TAVRIN_MOUNT_SMALL_DISK(configDisk, folder_ / "config", 256 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder_ / "run", 256 * 1024);
  const fs::path spare = runtimeDisk->folder() / "Tavrin";
  const fs::path file = configDisk->folder() / "tavrin" / "suite.json";
  const auto launch = [&] { return std::make_unique<FileUserDefaults>(file, background_, nullptr, spare); };
  testsupport::StderrCapture quiet;
  auto first = launch();
  auto second = launch();
  configDisk->fill();
  first->setBool("privacy", false);
  second->setString("words", "Kubernetes");
  ASSERT_FALSE(first->flush());
  ASSERT_FALSE(second->flush());
  EXPECT_EQ(std::distance(fs::directory_iterator(spare), {}), 2) << "each run keeps its own at once";
  ASSERT_TRUE(first->keepUnsavedChanges());
  first.reset();
  ASSERT_TRUE(second->keepUnsavedChanges());
  second.reset();
  configDisk->free();

  for (const char* launched : {"taken back", "the settings file holds them"}) {
    SCOPED_TRACE(launched);
    auto defaults = launch();
    EXPECT_FALSE(defaults->boolean("privacy", true));
    EXPECT_EQ(defaults->string("words"), "Kubernetes");
    EXPECT_FALSE(defaults->unsavedWriteFailure());
  }
  EXPECT_TRUE(fs::is_empty(spare));
  quiet.finish();
}

// A file of changes an earlier quit kept that does not read (torn, no changes in it, or a value of
// no known type among others) is applied as far as it reads, set aside whole once and said: to
// the store's problems and on stderr, naming it as the kept changes, not the settings file.
TEST_F(FileUserDefaultsTest, AKeptFileThatDoesNotReadIsSetAsideAndSaid) {
  const fs::path spare = folder_ / "run" / "Tavrin";
  const KeptChangesPlaces places{folder_, spare};
  struct Case {
    std::string name;
    bool inSpare;
    std::string bytes;
    std::optional<bool> privacy;  // as taken back; none when nothing was
  };
  const Case cases[] = {
      {"torn, beside the settings", false, R"({"dataFolder":"/elsewhere","changes":{"privacy":)",
       std::nullopt},
      {"no changes in it, in the runtime folder", true, places.marked(Json::array()), std::nullopt},
      {"a value of no known type among others", true,
       places.marked(parseJson(R"({"privacy":{"bool":false},"colour":{"paint":"red"}})")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(spare);
    problems_.clear();
    const fs::path kept =
        c.inSpare ? places.files("suite.unsaved.json").back().file : folder_ / "suite.unsaved.json";
    std::ofstream{kept, std::ios::binary} << c.bytes;
    const auto launch = [&] {
      return std::make_unique<FileUserDefaults>(
          file_, background_, [this](const UserDefaultsProblem& p) { problems_.push_back(p); }, spare);
    };
    testsupport::StderrCapture stderrLines;
    auto defaults = launch();
    const auto said = stderrLines.finish();
    EXPECT_EQ(defaults->contains("privacy"), c.privacy.has_value());
    if (c.privacy) {
      EXPECT_EQ(defaults->boolean("privacy", true), *c.privacy);
    }
    ASSERT_EQ(problems_.size(), 1U);
    EXPECT_EQ(problems_[0].kind, UserDefaultsProblem::Kind::keptChangesSetAside);
    EXPECT_EQ(problems_[0].path, kept);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(problems_[0].movedTo.parent_path(), kept.parent_path());
    std::ifstream aside{problems_[0].movedTo, std::ios::binary};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{aside}, {}), c.bytes);
    EXPECT_NE(
        said.find("could not read the setting changes kept in " + kept.string() + " when Tavrin last quit"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find(problems_[0].movedTo.string()), std::string::npos) << said;
    defaults.reset();
    problems_.clear();
    defaults = launch();
    EXPECT_TRUE(problems_.empty()) << "set aside once";
  }
}

TEST_F(FileUserDefaultsTest, SuiteFilesStayInTheirFolder) {
  const fs::path home = "/home/u/.config";
  struct Case {
    std::string_view suite;
    std::string_view file;
  };
  const Case cases[] = {
      {"com.quorral.tavrin", "com.quorral.tavrin.json"},
      {"com.quorral.tavrin.tests.My-Test.E621", "com.quorral.tavrin.tests.My-Test.E621.json"},
      {"../../etc/passwd", "-..-etc-passwd.json"},
      {"a/b c", "a-b-c.json"},
      {"..", "defaults.json"},
      {"", "defaults.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileUserDefaults::suiteFile(home, c.suite), home / "tavrin" / c.file) << c.suite;
  }
}

}  // namespace
}  // namespace tavrin::foundation
