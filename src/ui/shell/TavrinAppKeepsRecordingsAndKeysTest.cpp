// End-to-end tests of the built tavrin app on a private desktop (TavrinAppTest.h): a recording
// killed mid-way or at its stop comes back at the next launch, whole and only once; a dictation
// made on a full disk reaches the history, and its backup stays until the history file holds it,
// through a logout; the dictionary, the privacy choice and a cleared history made on a full disk
// survive the quit, and a word added on a full disk survives every end of the desktop session
// (its X server, its session bus, its terminal); on a layout where Right Alt is AltGr every typed
// character stays in the application that has the keyboard; without a display the app says what
// it needs.
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/Json.h"
#include "foundation/UnicodeText.h"
#include "foundation/UnsavedChanges.h"
#include "platform/atspi/AtspiTestTree.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "testsupport/SmallDisk.h"
#include "ui/shell/TavrinAppTest.h"

namespace tavrin::ui::shell {
namespace {

namespace fs = std::filesystem;

// What the app writes to stderr, read through a pipe as it comes (a file would be held to the
// file-size limit a test puts on the app) and passed on to the test's own.
class StderrPipe {
 public:
  StderrPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stopping_) {
        pollfd ready{readEnd_, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const auto count = ::read(readEnd_, buffer, sizeof buffer);
        if (count <= 0) break;
        std::cerr.write(buffer, count);
        const std::lock_guard lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(count));
      }
    });
  }
  ~StderrPipe() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    for (const int end : {readEnd_, writeEnd_})
      if (end >= 0) ::close(end);
  }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;
  int writeEnd() const { return writeEnd_; }
  std::string text() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }
  bool says(const std::string& words) const { return text().find(words) != std::string::npos; }

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::string text_;  // guarded by mutex_
  std::thread reader_;
};

// What the recovery put into the history: the transcript and duration of each recording it
// saved after an interruption.
struct RecoveredRecording {
  std::string transcript;
  double durationSeconds = 0;
};

class TavrinAppKeepsRecordingsTest : public TavrinAppTest {
 protected:
  void TearDown() override {
    sayTheLogOnFailure();
    // The disks go before the home that holds their folders.
    for (auto* disk : {&dataDisk, &configDisk, &runtimeDisk}) disk->reset();
    TavrinAppTest::TearDown();
  }

  // Small disks of the test's own: the data folder (its log kept on the home's disk, where the
  // test follows it), the session's runtime folder and, with `settings`, the settings folder.
  // Skips (fails under CI) without a mount table of the test's own.
  void mountSmallDisks(bool settings) {
    std::string whyNot;
    dataDisk = testsupport::SmallDisk::mount(home / ".local/share/Tavrin", 8 << 20, whyNot);
    if (dataDisk) {
      dataDisk->keepOffTheDisk("Logs", home / "logs");
      runtimeDisk = testsupport::SmallDisk::mount(runtime, 2 << 20, whyNot);
    }
    if (runtimeDisk && settings)
      configDisk = testsupport::SmallDisk::mount(home / ".config/tavrin", 1 << 20, whyNot);
    if (runtimeDisk && (configDisk || !settings)) return;
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run this test on small disks: " << whyNot;
    GTEST_SKIP() << "needs a mount table of its own: " << whyNot;
  }

  // `count` records of the last days, each with a text of `textBytes` characters, as the history
  // file holds them.
  static foundation::Json earlierDictations(int count, std::size_t textBytes) {
    const auto now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        978'307'200.0;
    foundation::Json earlier = foundation::Json::array();
    for (int i = 0; i < count; ++i) {
      std::string text = "an earlier dictation, number " + std::to_string(i) + ", of a few more words";
      while (text.size() < textBytes) text += " and then a few more";
      char id[37];
      std::snprintf(id, sizeof id, "6F0C1E2A-0000-4000-8000-%012d", i);
      earlier.push_back({{"id", id},
                         {"timestamp", now - 3600.0 * (i + 1)},
                         {"durationSeconds", 2.5},
                         {"outcome", "success"},
                         {"source", "dictation"},
                         {"eventType", "textInserted"},
                         {"retainedContent", {{"previewText", text}, {"copyText", text}}}});
    }
    return earlier;
  }
  std::string settingsOnDisk() const {
    std::ifstream file(home / ".config/tavrin/com.quorral.tavrin.json");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // The dictionary's words in the settings file on disk; null when it holds none or is no object.
  foundation::Json dictionaryOnDisk() const {
    const auto settings = foundation::Json::parse(settingsOnDisk(), nullptr, false);
    if (!settings.is_object()) return {};
    return settings.value("customVocabularyTerms", foundation::Json::object()).value("textList", foundation::Json());
  }
  // Starts the app again with stderr to `said` and waits until it is ready for the `launch`th time.
  void relaunch(std::size_t launch) {
    app = start({TAVRIN_APP_PATH});
    ASSERT_TRUE(waitForApp([&] { return count("app.ready") == launch; }, 60s)) << log();
  }

  std::unique_ptr<testsupport::SmallDisk> dataDisk;
  std::unique_ptr<testsupport::SmallDisk> configDisk;
  std::unique_ptr<testsupport::SmallDisk> runtimeDisk;

  // Sets up a user whose recogniser spells `words` for whatever it hears and starts the app.
  void startReadyToDictate(const std::vector<std::string>& words) {
    vocalframe::platform::testing::writeSpellingRecogniser(
        home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", words);
    seedOnboarded();
    app = start({TAVRIN_APP_PATH});
    ASSERT_TRUE(waitForApp([&] { return logged("app.ready") && logged("model.warmup.success"); }, 60s))
        << log();
  }

  // Presses the dictate key and feeds the pipe microphone, as a microphone would, with `words`
  // spoken and then with quiet until the recording's growing backup holds `backedUp` seconds
  // (at most half a minute); the key stays down. Returns the seconds fed.
  double holdDictateKeySpeaking(const std::string& words, double backedUp) {
    const auto speech = spokenAtMicrophoneRate(words, home);
    const std::vector<float> quiet(4800 * 2, 0.0F);
    constexpr double kChunkSeconds = 0.1;
    double fed = 0;
    const auto feed = [&](std::vector<float> chunk) {
      platform::pulse::feedTestMicrophone(chunk);
      std::this_thread::sleep_for(100ms);
      fed += kChunkSeconds;
    };
    waitUntilTheKeyListenerHears();
    foundation::runAndCollect("/usr/bin/xdotool", {"keydown", "Super_R"});
    feed(quiet);
    for (std::size_t at = 0; at < speech.size(); at += quiet.size())
      feed(std::vector<float>(
          speech.begin() + static_cast<std::ptrdiff_t>(at),
          speech.begin() + static_cast<std::ptrdiff_t>(std::min(speech.size(), at + quiet.size()))));
    while (fed < 30 && !growingBackupHolds(backedUp)) feed(quiet);
    return fed;
  }

  void killApp() {
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
    app = -1;
  }
  // Dictates `spoken` (the recogniser knowing `words`) into an app that kills itself at
  // `moment` (TAVRIN_TEST_KILL_AT), and waits for that end.
  void dictateUntilTheAppDiesAt(const std::string& moment, const std::vector<std::string>& words,
                                const std::string& spoken) {
    environmentOverrides.emplace_back("TAVRIN_TEST_KILL_AT", moment);
    ASSERT_NO_FATAL_FAILURE(startReadyToDictate(words));
    holdDictateKeySpeaking(spoken, 3);
    foundation::runAndCollect("/usr/bin/xdotool", {"keyup", "Super_R"});
    int status = 0;
    ASSERT_TRUE(waitForApp([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 60s)) << log();
    app = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << log();
  }
  // The seconds the recorder held when the stop ended the capture, as the app logged them.
  double capturedSeconds() const {
    for (const auto* code : {"audio.post_capture_warm.started", "audio.post_capture_warm.skipped"}) {
      for (const auto& record : recordsOf(code)) {
        const std::string key = "\"capturedSamples\":\"";
        const auto at = record.find(key);
        if (at != std::string::npos) return std::stod(record.substr(at + key.size())) / 16000.0;
      }
    }
    return -1;
  }

  fs::path backupFolder() const { return home / ".local/share/Tavrin/recording-backup"; }

  // The backups on disk: (in progress, seconds its raw file holds) of each described one.
  std::vector<std::pair<bool, double>> backupsOnDisk() const {
    std::vector<std::pair<bool, double>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(backupFolder(), error)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream file(entry.path());
      const auto description = foundation::Json::parse(file, nullptr, false);
      std::error_code unreadable;
      const auto bytes = fs::file_size(fs::path(entry.path()).replace_extension(".raw"), unreadable);
      if (description.is_discarded() || unreadable) continue;
      found.emplace_back(description.value("recordingInProgress", false),
                         static_cast<double>(bytes) / 64000.0);
    }
    return found;
  }
  bool growingBackupHolds(double seconds) const {
    const auto backups = backupsOnDisk();
    return std::any_of(backups.begin(), backups.end(),
                       [&](const auto& backup) { return backup.first && backup.second >= seconds; });
  }

  // Relaunches the app and waits for the recovery of what the killed one left (`recovered` is
  // the recovery's event that says it is done with it).
  std::vector<RecoveredRecording> relaunchAndRecover(const std::string& recovered = "recovery.auto.success") {
    app = start({TAVRIN_APP_PATH});
    EXPECT_TRUE(waitForApp([&] { return logged(recovered); }, 60s)) << log();
    return recoveredRecordings();
  }
  std::vector<RecoveredRecording> recoveredRecordings() const {
    std::vector<RecoveredRecording> recovered;
    for (const auto& entry : historyOnDisk()) {
      if (entry.value("eventType", "") != "savedAfterInterruption") continue;
      const auto content = entry.value("retainedContent", foundation::Json::object());
      recovered.push_back({content.value("previewText", ""), entry.value("durationSeconds", 0.0)});
    }
    return recovered;
  }
  fs::path historyFile() const { return home / ".local/share/Tavrin/history.json"; }
  // Where a quit keeps a store's changes in the runtime folder: `name` for the store's `file`.
  fs::path keptInRuntime(const fs::path& file, std::string_view name) const {
    return foundation::KeptChangesPlaces{file.parent_path(), runtime / "Tavrin"}.files(name).back().file;
  }
  fs::path historyKeptInRuntime() const { return keptInRuntime(historyFile(), "history-unsaved.json"); }
  fs::path settingsKeptInRuntime() const {
    return keptInRuntime(home / ".config/tavrin/com.quorral.tavrin.json", "com.quorral.tavrin.unsaved.json");
  }
  // The records of the history file; none when it cannot be read.
  std::vector<foundation::Json> historyOnDisk() const {
    std::ifstream file(historyFile());
    const auto history = foundation::Json::parse(file, nullptr, false);
    if (!history.is_array()) return {};
    return {history.begin(), history.end()};
  }
  // The history file's records whose text holds `words`, of any event.
  std::size_t recordsSaying(const std::string& words) const {
    const auto records = historyOnDisk();
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const auto& entry) {
      const auto content = entry.value("retainedContent", foundation::Json::object());
      return content.value("previewText", "").find(words) != std::string::npos;
    }));
  }

  // On the small disks (mountSmallDisks), starts the app with the fixture window in front and
  // the recogniser spelling `words`, fills the data disk but `room` bytes (and, without room,
  // the runtime folder's disk too), holds the dictate key while espeak-ng says the words, and
  // waits until the text landed in the window and the app said on stderr (in `said`) that the
  // history could not be saved.
  void dictateOnAFullDisk(const std::vector<std::string>& words, std::uint64_t room) {
    vocalframe::platform::testing::writeSpellingRecogniser(
        home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", words);
    seedOnboarded();
    said.emplace();
    appStderr = said->writeEnd();
    const auto report =
        startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
    dataDisk->fill(room);
    if (room == 0) runtimeDisk->fill();
    std::string spoken;
    for (const auto& word : words) spoken += (spoken.empty() ? "" : " ") + word;
    speakHolding("Super_R", spoken);
    ASSERT_TRUE(waitForApp([&] { return !fixtureLine(report).empty(); }, 60s)) << said->text();
    ASSERT_TRUE(waitForApp([&] { return said->says("could not save the history file"); }, 30s))
        << said->text();
  }

  // Starts the app without a tray, its stderr in `said`, and waits until it is ready.
  void startSayingOnStderr() {
    said.emplace();
    appStderr = said->writeEnd();
    app = start({TAVRIN_APP_PATH});
    ASSERT_TRUE(waitForApp([&] { return logged("app.ready") && logged("app.tray.unavailable"); }, 60s))
        << log();
  }

  std::optional<StderrPipe> said;
  std::optional<testsupport::BackgroundProcess> window;
};

// A dictation the app never finished, killed mid-recording, is not lost: the backup written
// as the recording goes is recovered into the history at the next launch, all but its last
// seconds.
TEST_F(TavrinAppKeepsRecordingsTest, ARecordingKilledMidwayIsRecoveredIntoTheHistoryAtTheNextLaunch) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(startReadyToDictate({"please", "send", "the", "report", "today"}));
  const double fed = holdDictateKeySpeaking("please send the report today", 3);
  // The power goes, or the process is killed, while the key is still held.
  killApp();
  foundation::runAndCollect("/usr/bin/xdotool", {"keyup", "Super_R"});
  ASSERT_FALSE(backupsOnDisk().empty())
      << "nothing of the recording reached the disk\n"
      << testsupport::runCommand("find " + testsupport::shellQuoted((home / ".local/share").string())).output;

  const auto recovered = relaunchAndRecover();
  ASSERT_EQ(recovered.size(), 1U) << log();
  EXPECT_EQ(recovered[0].transcript, "please send the report today");
  // What the growing backup held at the kill, of what the microphone was fed.
  EXPECT_GE(recovered[0].durationSeconds, 3.0);
  EXPECT_LE(recovered[0].durationSeconds, fed + 1);
  EXPECT_EQ(terminate(), 0);
}

// The stop appends the recording's last seconds to the growing backup, then writes the whole
// recording's backup before it lets the growing one go: killed between the two (the test holds
// the stop there), the whole recording is recovered at the next launch, the killed one itself.
TEST_F(TavrinAppKeepsRecordingsTest, ARecordingKilledAtItsStopIsRecoveredIntoTheHistoryAtTheNextLaunch) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  environmentOverrides.emplace_back("TAVRIN_TEST_HOLD_STOP_BEFORE_BACKUP_MS", "15000");
  ASSERT_NO_FATAL_FAILURE(startReadyToDictate({"kept", "through", "the", "stop"}));
  const double fed = holdDictateKeySpeaking("kept through the stop", 3);
  foundation::runAndCollect("/usr/bin/xdotool", {"keyup", "Super_R"});
  // The stop has ended the capture and waits before the complete backup.
  ASSERT_TRUE(waitForApp([&] {
    return logged("audio.post_capture_warm.started") || logged("audio.post_capture_warm.skipped");
  })) << log();
  killApp();
  const auto onDisk = backupsOnDisk();
  ASSERT_EQ(onDisk.size(), 1U) << "only the growing backup, the stop being held before the complete one";
  EXPECT_TRUE(onDisk[0].first);
  const double captured = capturedSeconds();
  EXPECT_NEAR(onDisk[0].second, captured, 0.001) << "the last seconds before the stop are on disk too";

  environmentOverrides.clear();
  const auto recovered = relaunchAndRecover();
  ASSERT_EQ(recovered.size(), 1U) << log();
  EXPECT_EQ(recovered[0].transcript, "kept through the stop");
  EXPECT_GE(recovered[0].durationSeconds, 3.0);
  EXPECT_LE(recovered[0].durationSeconds, fed + 1);
  EXPECT_NEAR(recovered[0].durationSeconds, captured, 0.001);
  EXPECT_TRUE(backupsOnDisk().empty());
  EXPECT_EQ(terminate(), 0);
}

// Killed right after the stop wrote the whole recording's backup, before the growing one is
// removed: both are on disk, and the next launch recovers the recording once, from the whole one.
TEST_F(TavrinAppKeepsRecordingsTest, ARecordingKilledBeforeItsGrowingBackupGoesIsRecoveredOnce) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(
      dictateUntilTheAppDiesAt("stop.whole-backup-saved", {"only", "once", "please"}, "only once please"));
  const auto onDisk = backupsOnDisk();
  ASSERT_EQ(onDisk.size(), 2U) << "the growing backup and the whole one";
  const double captured = capturedSeconds();

  environmentOverrides.clear();
  const auto recovered = relaunchAndRecover();
  ASSERT_EQ(recovered.size(), 1U) << log();
  EXPECT_EQ(recovered[0].transcript, "only once please");
  EXPECT_NEAR(recovered[0].durationSeconds, captured, 0.001);
  EXPECT_TRUE(backupsOnDisk().empty());
  EXPECT_EQ(terminate(), 0);
}

// Killed after the dictation's entry reached the history file, before its backup is removed:
// the next launch finds the entry and removes the backup instead of recovering it again.
TEST_F(TavrinAppKeepsRecordingsTest, ADictationKilledAfterItsHistoryEntryIsNotRecoveredAgain) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(
      dictateUntilTheAppDiesAt("history.entry-saved", {"written", "down", "once"}, "written down once"));
  ASSERT_EQ(backupsOnDisk().size(), 1U);
  std::stringstream historyBefore;
  historyBefore << std::ifstream(home / ".local/share/Tavrin/history.json").rdbuf();
  ASSERT_NE(historyBefore.str().find("down once"), std::string::npos) << historyBefore.str();

  environmentOverrides.clear();
  const auto recovered = relaunchAndRecover("recovery.auto.already_recorded");
  EXPECT_TRUE(recovered.empty()) << log();
  EXPECT_FALSE(logged("recovery.auto.success"));
  EXPECT_TRUE(backupsOnDisk().empty());
  std::ifstream file(home / ".local/share/Tavrin/history.json");
  const auto history = foundation::Json::parse(file, nullptr, false);
  ASSERT_TRUE(history.is_array());
  EXPECT_EQ(history.size(), 1U) << history.dump();
  EXPECT_EQ(terminate(), 0);
}

// The disk is full before the press: no backup can be written and the history's one save
// fails, yet the text lands. Space comes back and the user quits: the history file holds the
// dictation, at the quit and at the next launch.
TEST_F(TavrinAppKeepsRecordingsTest, ADictationOnAFullDiskIsInTheHistoryWhenSpaceComesBackBeforeTheQuit) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(mountSmallDisks(false));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(dictateOnAFullDisk({"written", "after", "all"}, 0));
  EXPECT_EQ(recordsSaying("after all"), 0U) << "not on disk while it is full";
  EXPECT_TRUE(backupsOnDisk().empty()) << "no backup could be written";
  dataDisk->free();
  runtimeDisk->free();
  EXPECT_EQ(terminate(), 0);
  EXPECT_EQ(recordsSaying("after all"), 1U) << said->text();

  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return count("app.ready") == 2; }, 60s)) << log();
  EXPECT_EQ(recordsSaying("after all"), 1U);
  EXPECT_EQ(terminate(), 0);
}

// The disk is still full at the quit, with room for a small file only: the history's new
// record goes to one beside the history, and the next launch, with space, adds it to the
// history file once, with the records the file held.
TEST_F(TavrinAppKeepsRecordingsTest, ADictationOnADiskStillFullAtTheQuitIsInTheHistoryAtTheNextLaunch) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(mountSmallDisks(false));
  if (IsSkipped()) return;
  // An earlier month of dictations: a file too large for what the disk has left.
  fs::create_directories(historyFile().parent_path());
  std::ofstream(historyFile()) << earlierDictations(40, 0).dump();
  ASSERT_GT(fs::file_size(historyFile()), 8'192U);

  ASSERT_NO_FATAL_FAILURE(dictateOnAFullDisk({"kept", "for", "later"}, 8'192));
  EXPECT_EQ(terminate(), 0);
  EXPECT_TRUE(said->says("kept 1 history record(s)")) << said->text();
  EXPECT_EQ(recordsSaying("for later"), 0U);

  dataDisk->free();
  app = start({TAVRIN_APP_PATH});
  // The record is logged as added before the history file is written with it.
  const auto unsaved = historyFile().parent_path() / "history-unsaved.json";
  ASSERT_TRUE(waitForApp(
      [&] {
        return logged("history.unsaved_added") && !fs::exists(unsaved) && !fs::exists(historyKeptInRuntime());
      },
      60s))
      << log();
  EXPECT_EQ(recordsSaying("for later"), 1U);
  EXPECT_EQ(historyOnDisk().size(), 41U);
  // What the recording left on disk is known as recorded, not recovered a second time.
  ASSERT_TRUE(waitForApp([&] { return logged("model.warmup.success") && backupsOnDisk().empty(); }, 60s))
      << log();
  EXPECT_TRUE(recoveredRecordings().empty()) << log();
  EXPECT_EQ(historyOnDisk().size(), 41U);
  EXPECT_EQ(terminate(), 0);
}

// Nothing at all can be written, through the quit: the app says on stderr which record of the
// history it could not keep.
TEST_F(TavrinAppKeepsRecordingsTest, ADictationNoDiskCanTakeAtTheQuitIsNamedOnStderr) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(mountSmallDisks(false));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(dictateOnAFullDisk({"nowhere", "to", "go"}, 0));
  EXPECT_EQ(terminate(), 0);
  EXPECT_TRUE(said->says("lost 1 history record(s)")) << said->text();
  EXPECT_TRUE(said->says("Dictation, Text inserted")) << said->text();
}

// The data disk has room for the recording's backups, not for the history file: the dictation
// lands, its backup stays, and the quit on a disk still full keeps its record in the session's
// runtime folder, saying that a logout would lose it. A launch while the disk is still full takes
// the record back into the list, but the history file does not hold it, so the backup stays. A
// logout clears the runtime folder; the launch after it, with space, recovers the dictation from
// its backup into the history file.
TEST_F(TavrinAppKeepsRecordingsTest, ABackupStaysUntilTheHistoryFileHoldsItsRecordThroughALogout) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  ASSERT_NO_FATAL_FAILURE(mountSmallDisks(false));
  if (IsSkipped()) return;
  // A month of long dictations: a file far larger than the room the disk keeps for the backups.
  std::ofstream(historyFile()) << earlierDictations(60, 15'000).dump();
  ASSERT_GT(fs::file_size(historyFile()), 1'500'000U);
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"kept", "for", "later"});
  seedOnboarded();
  said.emplace();
  appStderr = said->writeEnd();
  const auto report =
      startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  dataDisk->fill(1 << 20);
  speakHolding("Super_R", "kept for later");
  ASSERT_TRUE(waitForApp([&] { return !fixtureLine(report).empty(); }, 60s)) << said->text();
  ASSERT_TRUE(waitForApp([&] { return said->says("could not save the history file"); }, 30s)) << said->text();
  dataDisk->fill();  // the disk stays full
  EXPECT_EQ(terminate(), 0);
  const auto kept = historyKeptInRuntime();
  EXPECT_TRUE(said->says("kept 1 history record(s) the disk did not take in " + kept.string()))
      << said->text();
  EXPECT_TRUE(said->says("a logout or restart clears that folder and loses them")) << said->text();
  EXPECT_EQ(recordsSaying("for later"), 0U);
  ASSERT_EQ(backupsOnDisk().size(), 1U) << "the recording's backup";

  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp(
      [&] { return logged("recovery.auto.awaiting_history") || logged("recovery.auto.already_recorded"); },
      60s))
      << log();
  EXPECT_EQ(backupsOnDisk().size(), 1U) << "the history file does not hold its record";
  EXPECT_TRUE(recoveredRecordings().empty());
  EXPECT_EQ(terminate(), 0);

  runtimeDisk->clear();  // a logout
  dataDisk->free();
  app = start({TAVRIN_APP_PATH});
  ASSERT_TRUE(waitForApp([&] { return logged("recovery.auto.success"); }, 60s)) << log();
  EXPECT_EQ(recordsSaying("for later"), 1U);
  EXPECT_EQ(recoveredRecordings().size(), 1U);
  EXPECT_TRUE(backupsOnDisk().empty());
  EXPECT_EQ(terminate(), 0);
}

// The settings and data disks are full before the user adds a word in Dictionary, unticks "Keep
// recent content on this computer" and clears the history: the pill says at once that the disk
// is full; the quit keeps the changes in the session's runtime folder, saying that a logout would
// lose them; a launch while the disks are still full keeps them; once there is space the next
// launch writes them: the word and the choice are in the settings file, the history file is
// empty.
TEST_F(TavrinAppKeepsRecordingsTest,
       TheDictionaryThePrivacyChoiceAndAClearedHistoryOnAFullDiskSurviveTheQuit) {
  ASSERT_NO_FATAL_FAILURE(mountSmallDisks(true));
  if (IsSkipped()) return;
  std::ofstream(historyFile()) << earlierDictations(3, 40).dump();
  seedOnboarded(R"(,"privacy.saveRecentContentOnThisMac":{"bool":true})");
  ASSERT_NO_FATAL_FAILURE(startSayingOnStderr());
  const auto readers = platform::AtspiSession::start();
  ASSERT_TRUE(readers) << "the accessibility bus did not answer";
  const auto press = [&](const std::string& role, const std::string& name) {
    EXPECT_TRUE(platform::pressAtspiElement(*readers, {role, name, std::nullopt}, app)) << name;
    std::this_thread::sleep_for(500ms);
  };
  configDisk->fill();
  dataDisk->fill();

  press("list item", "Dictionary");
  press("push button", "Add word\u2026");
  foundation::runAndCollect("/usr/bin/xdotool", {"type", "--delay", "50", "Kubernetes"});
  foundation::runAndCollect("/usr/bin/xdotool", {"key", "Return"});
  EXPECT_TRUE(
      platform::becomesAtspiElement(*readers, {std::nullopt, "Not enough disk space", std::nullopt}, app))
      << "the pill did not say it";
  press("list item", "Settings");
  press("check box", "Keep recent content on this computer");
  press("list item", "Dashboard");
  press("push button", "Clear Activity");
  // The confirmation's default is Cancel; the user moves to Clear Activity and presses it.
  const auto dialog =
      foundation::runAndCollect("/usr/bin/xdotool", {"search", "--name", "Clear recent activity"});
  ASSERT_FALSE(dialog.output.empty()) << "no confirmation";
  foundation::runAndCollect("/usr/bin/xdotool",
                            {"windowactivate", "--sync", dialog.output.substr(0, dialog.output.find('\n'))});
  foundation::runAndCollect("/usr/bin/xdotool", {"key", "Tab", "space"});
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(terminate(), 0);
  EXPECT_TRUE(said->says("kept the deletion of 3 history record(s) the disk did not take in " +
                         historyKeptInRuntime().string()))
      << said->text();
  EXPECT_TRUE(said->says("customVocabularyTerms")) << said->text();
  EXPECT_TRUE(said->says("privacy.saveRecentContentOnThisMac")) << said->text();
  EXPECT_TRUE(said->says(settingsKeptInRuntime().string())) << said->text();
  EXPECT_EQ(settingsOnDisk().find("Kubernetes"), std::string::npos) << "not on the full disk";
  EXPECT_EQ(historyOnDisk().size(), 3U);

  // Still full: the changes stay kept, in this launch and for the next.
  ASSERT_NO_FATAL_FAILURE(relaunch(2));
  EXPECT_EQ(terminate(), 0);
  EXPECT_EQ(historyOnDisk().size(), 3U);

  configDisk->free();
  dataDisk->free();
  ASSERT_NO_FATAL_FAILURE(relaunch(3));
  EXPECT_EQ(terminate(), 0);
  EXPECT_EQ(dictionaryOnDisk(), foundation::Json::array({"Kubernetes"})) << settingsOnDisk();
  const auto settings = foundation::Json::parse(settingsOnDisk(), nullptr, false);
  ASSERT_TRUE(settings.is_object()) << settingsOnDisk();
  EXPECT_EQ(
      settings.value("privacy.saveRecentContentOnThisMac", foundation::Json::object()).value("bool", true),
      false)
      << settingsOnDisk();
  EXPECT_TRUE(historyOnDisk().empty());
  EXPECT_FALSE(fs::exists(historyKeptInRuntime()));
  EXPECT_FALSE(fs::exists(settingsKeptInRuntime()));
}

// The German layout makes Right Alt AltGr (AltGr+q types "@"), and Right Alt is the Ask key.
// Typing an address into another application's field leaves every character there: without an
// account service no card comes up and nothing takes the keyboard. Right Alt pressed and
// released alone then says once what Ask needs, and typing goes on into the field.
TEST_F(TavrinAppTest, OnAGermanLayoutAltGrTypesIntoTheFieldAndOnlyRightAltAloneExplainsAsk) {
  // A speech model in place, so that no set-up window comes up for it meanwhile.
  vocalframe::platform::testing::writeSpellingRecogniser(
      home / ".local/share/Vocalframe/Models/parakeet-tdt-0.6b-v3-onnx", {"unused"});
  seedOnboarded();
  std::optional<testsupport::BackgroundProcess> window;
  const auto report =
      startWithFixtureInFront(window, {"--focus", "line"}, [&] { return logged("model.warmup.success"); });
  ASSERT_EQ(testsupport::runCommand("setxkbmap de").exitCode, 0);
  struct LayoutBack {
    ~LayoutBack() { testsupport::runCommand("setxkbmap us"); }
  } layoutBack;
  constexpr int kRightAlt = 108;
  constexpr int kQ = 24;
  const auto type = [](const std::string& text) {
    foundation::runAndCollect("/usr/bin/xdotool", {"type", "--delay", "80", text});
  };
  const auto tap = [](const std::vector<int>& keycodes) {
    for (const int keycode : keycodes) platform::setKeycodeDown(keycode, true);
    std::this_thread::sleep_for(80ms);
    for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode)
      platform::setKeycodeDown(*keycode, false);
    std::this_thread::sleep_for(80ms);
  };
  type("mail");
  tap({kRightAlt, kQ});
  type("example.org");
  EXPECT_TRUE(waitForApp([&] { return fixtureLine(report) == "mail@example.org"; }, 10s))
      << fixtureLine(report) << "\n"
      << log();
  EXPECT_FALSE(logged("command.account_service_missing")) << "AltGr+q is no Ask";

  tap({kRightAlt});
  EXPECT_TRUE(waitForApp([&] { return logged("command.account_service_missing"); }, 10s)) << log();
  type(" ok");
  EXPECT_TRUE(waitForApp([&] { return fixtureLine(report) == "mail@example.org ok"; }, 10s))
      << "the card took the keyboard: " << fixtureLine(report);
  EXPECT_EQ(count("command.account_service_missing"), 1U);
  EXPECT_EQ(terminate(), 0);
}

// On the German layout the Ask key is AltGr and counts only once released alone, so it cannot
// be held while speaking: a lone tap starts the Ask with the selection read at the tap, it
// listens while the user speaks, and the next lone tap sends what was said.
TEST_F(TavrinAppTest, OnAGermanLayoutALoneTapOfAltGrStartsAnAskAndTheNextTapSendsIt) {
  REQUIRE_PRIVATE_SOUND_SERVER();
  backend::LoopbackOAuthServer identity;
  backend::LoopbackTavrinBackend tavrinBackend;
  tavrinBackend.server.route(
      "POST", "/v1/ai/compose-drafts/stream",
      testsupport::ScriptedResponse::ok().streamed({askResponseLine("draft", "Please send it now.")}, 0ms));
  std::optional<testsupport::BackgroundProcess> window;
  showTheSelectedTextToASignedInUser(window, tavrinBackend, identity);
  ASSERT_EQ(testsupport::runCommand("setxkbmap de").exitCode, 0);
  struct LayoutBack {
    ~LayoutBack() { testsupport::runCommand("setxkbmap us"); }
  } layoutBack;
  constexpr int kRightAlt = 108;
  const auto tap = [] {
    platform::setKeycodeDown(kRightAlt, true);
    std::this_thread::sleep_for(80ms);
    platform::setKeycodeDown(kRightAlt, false);
  };
  tap();
  ASSERT_TRUE(waitForApp([&] { return logged("recording.requested"); }, 10s)) << log();
  EXPECT_TRUE(hasField(recordsOf("recording.requested").front(), "mode", "toggle")) << log();
  speak("make it polite");
  EXPECT_EQ(count("recording.too_short"), 0U) << "the Ask ended before the words";
  tap();
  const auto asked = [&] {
    std::vector<testsupport::CapturedRequest> found;
    for (const auto& request : tavrinBackend.server.requests())
      if (request.path == "/v1/ai/compose-drafts/stream") found.push_back(request);
    return found;
  };
  ASSERT_TRUE(waitForApp([&] { return !asked().empty(); }, 30s)) << log();
  const auto sent = foundation::Json::parse(asked()[0].body);
  EXPECT_EQ(sent.at("utterance").get<std::string>(), "make it polite") << asked()[0].body;
  EXPECT_EQ(sent.at("context").at("selectedText").get<std::string>(), "send it now") << asked()[0].body;
  EXPECT_EQ(count("recording.requested"), 1U);
  EXPECT_EQ(terminate(), 0);
}

// Started outside a desktop session (an autostart entry, a launcher without a display), the
// app says that it needs an X11 session and ends with status 1 instead of Qt's abort.
TEST(TavrinAppWithoutADisplayTest, SaysItNeedsAnX11SessionAndEndsWithStatusOne) {
  struct Case {
    const char* name;
    std::vector<std::string> display;  // env's arguments for DISPLAY
    const char* said;
  };
  const Case cases[] = {
      {"no DISPLAY", {"-u", "DISPLAY"}, "Tavrin needs an X11 session (DISPLAY is not set)"},
      {"a display nobody serves", {"DISPLAY=:9731"}, "the display :9731 does not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.display;
    arguments.insert(arguments.end(), {"ASAN_OPTIONS=detect_leaks=0", TAVRIN_APP_PATH});
    const auto outcome = foundation::runAndCollect("/usr/bin/env", arguments);
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(c.said), std::string::npos) << outcome.output;
  }
}

// How the desktop session ends under the app: its X server ends; the X server and the app get
// SIGTERM at once, as a logout ends every process of the session; its session bus goes; or its
// terminal hangs up.
enum class SessionEnd { xServerEnds, xServerAndAppTerminated, sessionBusEnds, terminalHangsUp };

std::string sessionEndName(const ::testing::TestParamInfo<SessionEnd>& info) {
  switch (info.param) {
    case SessionEnd::xServerEnds:
      return "xServerEnds";
    case SessionEnd::xServerAndAppTerminated:
      return "xServerAndAppTerminated";
    case SessionEnd::sessionBusEnds:
      return "sessionBusEnds";
    case SessionEnd::terminalHangsUp:
      return "terminalHangsUp";
  }
  return "unknown";
}

class TavrinAppSessionEndTest : public TavrinAppKeepsRecordingsTest,
                                public ::testing::WithParamInterface<SessionEnd> {
 protected:
  void TearDown() override {
    TavrinAppKeepsRecordingsTest::TearDown();
    for (auto* child : {&windowManager, &accessibilityLauncher, &sessionBus})
      if (*child) (*child)->signal(foundation::ProcessSignal::terminate);
    windowManager.reset();
    accessibilityLauncher.reset();
    sessionBus.reset();
    xServer.reset();
    if (!busFolder.empty()) fs::remove_all(busFolder);
  }

  // What the case ends is the app's own, so the desktop the other tests share goes on: a display
  // with a window manager, or a session bus whose accessibility bus launcher (a mock of it) names
  // the desktop's accessibility bus, as the launcher of a session does.
  void giveTheAppWhatTheCaseEnds() {
    if (GetParam() == SessionEnd::xServerEnds || GetParam() == SessionEnd::xServerAndAppTerminated) {
      xServer.emplace(home / "xvfb.log", platform::SecondXServer::Extensions::all);
      const auto root = [&](const std::vector<std::string>& more) {
        std::vector<std::string> arguments{"-display", xServer->display(), "-root"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return foundation::runAndCollect("/usr/bin/xprop", arguments);
      };
      ASSERT_TRUE(xServer->waitUntilItServes()) << "the app's X server did not come up";
      const auto said = [&](const char* name) {
        std::stringstream text;
        text << std::ifstream(home / name).rdbuf();
        return std::string(name) + " says:\n" + text.str();
      };
      const auto managed = [&] {
        return root({"_NET_SUPPORTING_WM_CHECK"}).output.find("window id") != std::string::npos;
      };
      windowManager = foundation::ChildProcess::start(
          "/usr/bin/openbox", {"--sm-disable"},
          {{"DISPLAY=" + xServer->display(), "HOME=" + home.string(), "PATH=/usr/bin:/bin"}, home / "openbox.log"});
      waitForApp([&] { return managed() || !windowManager->isRunning(); });
      ASSERT_TRUE(managed()) << "openbox did not come up\n" << said("openbox.log") << said("xvfb.log");
      environmentOverrides.emplace_back("DISPLAY", xServer->display());
    }
    if (GetParam() == SessionEnd::sessionBusEnds) {
      const auto reply = foundation::runAndCollect(
          "/usr/bin/dbus-send", {"--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                 "org.a11y.Bus.GetAddress"});
      const std::string accessibility(foundation::trimmed(reply.output));
      ASSERT_EQ(accessibility.rfind("unix:", 0), 0U) << reply.output;
      // Apart from the home, whose name holds the test's: a socket address holds 108 bytes.
      busFolder = fs::temp_directory_path() / ("tavrin-bus-" + std::to_string(::getpid()));
      fs::remove_all(busFolder);
      fs::create_directories(busFolder);
      const std::string address = "unix:path=" + (busFolder / "bus").string();
      // A bus that starts no services: a desktop service started on it would act on the
      // desktop the other tests share or on this user's home (the keyring).
      std::ofstream(busFolder / "bus.conf")
          << "<busconfig><type>session</type><listen>" << address
          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>";
      sessionBus = foundation::ChildProcess::start(
          "/usr/bin/dbus-daemon", {"--config-file=" + (busFolder / "bus.conf").string(), "--nofork", "--nopidfile"},
          {{}, busFolder / "daemon.log"});
      ASSERT_TRUE(waitForApp([&] { return fs::exists(busFolder / "bus"); })) << "the bus did not come up";
      std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + address};
      for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) environment.emplace_back(*entry);
      accessibilityLauncher = foundation::ChildProcess::start(
          "/usr/bin/python3", {"-m", "dbusmock", "--session", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus"},
          {environment, busFolder / "launcher.log"});
      const auto onTheBus = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--bus=" + address, "--print-reply"});
        return foundation::runAndCollect("/usr/bin/dbus-send", arguments);
      };
      ASSERT_TRUE(waitForApp([&] {
        return onTheBus({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         "string:org.a11y.Bus"})
                   .output.find("boolean true") != std::string::npos;
      })) << "the launcher's mock did not come up";
      ASSERT_EQ(onTheBus({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Mock.AddMethod",
                          "string:org.a11y.Bus", "string:GetAddress", "string:", "string:s",
                          "string:ret = '" + accessibility + "'"})
                    .exitStatus,
                0);
      // A screen reader runs: Qt's accessibility is on.
      ASSERT_EQ(onTheBus({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Mock.AddProperty",
                          "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"})
                    .exitStatus,
                0);
      environmentOverrides.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
    }
  }

  // xdotool on the app's display.
  foundation::ChildProcessOutcome xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"DISPLAY=" + (xServer ? xServer->display() : std::string(std::getenv("DISPLAY"))),
                                     "/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return foundation::runAndCollect("/usr/bin/env", command);
  }

  // Ends the session as the case says; how the app ended (waitpid's status).
  int endTheSession() {
    switch (GetParam()) {
      case SessionEnd::xServerEnds:
        xServer->end();
        break;
      case SessionEnd::xServerAndAppTerminated:
        xServer->end();
        ::kill(app, SIGTERM);
        break;
      case SessionEnd::sessionBusEnds:
        sessionBus->signal(foundation::ProcessSignal::terminate);
        break;
      case SessionEnd::terminalHangsUp:
        ::kill(app, SIGHUP);
        break;
    }
    int status = -1;
    EXPECT_TRUE(waitForApp([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s))
        << "the app did not end";
    app = -1;
    return status;
  }

  std::optional<platform::SecondXServer> xServer;
  std::unique_ptr<foundation::ChildProcess> windowManager;
  fs::path busFolder;
  std::unique_ptr<foundation::ChildProcess> sessionBus;
  std::unique_ptr<foundation::ChildProcess> accessibilityLauncher;
};

// A word added on a full disk is kept for the next launch, and the app exits without a signal,
// however the session ends; the next session's launch, with space, writes it to the settings.
TEST_P(TavrinAppSessionEndTest, TheAppQuitsAndKeepsTheWordAddedOnAFullDisk) {
  ASSERT_NO_FATAL_FAILURE(mountSmallDisks(true));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(giveTheAppWhatTheCaseEnds());
  seedOnboarded();
  ASSERT_NO_FATAL_FAILURE(startSayingOnStderr());
  {
    const auto readers = platform::AtspiSession::start();
    ASSERT_TRUE(readers) << "the accessibility bus did not answer";
    configDisk->fill();
    for (const auto& [role, name] : {std::pair<std::string, std::string>{"list item", "Dictionary"},
                                     std::pair<std::string, std::string>{"push button", "Add word\u2026"}}) {
      EXPECT_TRUE(platform::pressAtspiElement(*readers, {role, name, std::nullopt}, app)) << name;
      std::this_thread::sleep_for(500ms);
    }
    xdotool({"type", "--delay", "50", "Kubernetes"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(
        platform::becomesAtspiElement(*readers, {std::nullopt, "Not enough disk space", std::nullopt}, app))
        << "the pill did not say it";
  }
  const int status = endTheSession();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(WEXITSTATUS(status)))
      << "\n"
      << said->text();
  std::ifstream kept(settingsKeptInRuntime());
  const std::string keptText{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
  EXPECT_NE(keptText.find("Kubernetes"), std::string::npos) << "the word was not kept\n" << said->text();

  // The next session: the desktop the other tests share, with space.
  environmentOverrides.clear();
  configDisk->free();
  ASSERT_NO_FATAL_FAILURE(relaunch(2));
  EXPECT_EQ(terminate(), 0);
  EXPECT_EQ(dictionaryOnDisk(), foundation::Json::array({"Kubernetes"})) << settingsOnDisk();
}

INSTANTIATE_TEST_SUITE_P(EveryEndOfTheSession, TavrinAppSessionEndTest,
                         ::testing::Values(SessionEnd::xServerEnds, SessionEnd::xServerAndAppTerminated,
                                           SessionEnd::sessionBusEnds, SessionEnd::terminalHangsUp),
                         sessionEndName);

}  // namespace
}  // namespace tavrin::ui::shell
