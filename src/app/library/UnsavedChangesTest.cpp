#include "app/library/UnsavedChanges.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/state/PillErrorState.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/FileUserDefaults.h"
#include "foundation/Json.h"
#include "library/CustomVocabulary.h"
#include "library/LibraryTestSupport.h"
#include "library/history/TranscriptionHistory.h"
#include "runtime/VirtualExecutor.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/StderrCapture.h"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kUnsavedChangesPrivacyKey = library::TranscriptionHistory::kSaveRecentContentKey;

// One launch of the app's stores on the test's disks: the settings file, the history and the
// unsaved changes over both, with the pill's cards counted.
struct UnsavedChangesLaunch {
  // `hydrate` runs before the unsaved changes listen, as the app's launch stores its settings.
  UnsavedChangesLaunch(runtime::VirtualExecutor& main, const fs::path& config, const fs::path& data,
                       const fs::path& spare, foundation::DiagnosticLog& log,
                       const std::function<void(foundation::UserDefaults&)>& hydrate = {})
      : settings(config / "tavrin" / "suite.json", main, nullptr, spare),
        history({data, data / "documents"}, settings, main, log, spare),
        changes(std::make_shared<UnsavedChanges>(UnsavedChanges::Services{
            .main = main,
            .settings = settings,
            .history = history,
            .log = foundation::diagnosticLogWriter(
                std::shared_ptr<foundation::DiagnosticLog>(std::shared_ptr<void>(), &log)),
            .showOnPill = [this](foundation::WriteFailureCause cause, UnwritableFolder folder,
                                 std::string body) {
              pill.emplace_back(cause, std::move(body));
              pillFolders.push_back(folder);
            }})) {
    if (hydrate) hydrate(settings);
    changes->start();
    main.runUntilIdle();
  }
  foundation::FileUserDefaults settings;
  library::TranscriptionHistory history;
  std::vector<std::pair<foundation::WriteFailureCause, std::string>> pill;
  std::vector<UnwritableFolder> pillFolders;
  std::shared_ptr<UnsavedChanges> changes;
};

class UnsavedChangesTest : public ::testing::Test {
 protected:
  std::unique_ptr<UnsavedChangesLaunch> launch(
      const fs::path& config, const fs::path& data, const fs::path& spare,
      const std::function<void(foundation::UserDefaults&)>& hydrate = {}) {
    return std::make_unique<UnsavedChangesLaunch>(main, config, data, spare, log, hydrate);
  }
  // The quit: what is owed is written, or kept for the next launch.
  static void quit(std::unique_ptr<UnsavedChangesLaunch>& app) {
    app->changes->teardown();
    app.reset();
  }
  fs::path folder = library::testing::freshTestFolder();
  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  foundation::DiagnosticLog log{library::testing::testLogOptions(folder, journal)};
};

// Every store the user writes on one path: the dictionary, the privacy choice and the history,
// each changed while its disk is full. The notice says at once what could not be saved, why, and
// that the privacy choice is honoured though not saved; the pill says so once until everything
// is saved; the half-minute retry writes it all once there is space, and a later spell of
// failures is told again. A quit on disks still full keeps every change in the runtime folder,
// and the launch after it, still full, says what a logout would lose.
TEST_F(UnsavedChangesTest, EveryStoreTheUserWritesSaysRetriesAndKeepsWhatAFullDiskDidNotTake) {
  TAVRIN_MOUNT_SMALL_DISK(configDisk, folder / "config", 256 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, folder / "data", 256 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder / "run", 256 * 1024);
  const auto spare = runtimeDisk->folder() / "Tavrin";
  auto app = launch(configDisk->folder(), dataDisk->folder(), spare);
  library::TranscriptionEntry record{.id = library::testing::uuidNumber(1), .timestamp = main.clock().now()};
  app->history.setEntries({record});
  ASSERT_TRUE(app->history.save());
  EXPECT_FALSE(app->changes->notice.get());

  configDisk->fill();
  dataDisk->fill();
  app->settings.setStringArray(library::CustomVocabulary::kTermsKey, {"Kubernetes"});
  app->settings.setBool(kUnsavedChangesPrivacyKey, false);
  main.runUntilIdle();
  EXPECT_EQ(
      app->changes->notice.get(),
      "Your dictionary and your choice about recent content could not be saved: the disk is full. Free "
      "some space on the disk. Tavrin tries again every half minute and when it quits. As you chose, "
      "Tavrin keeps no recent content on this computer in this run, though the choice is not saved yet.");
  ASSERT_EQ(app->pill.size(), 1U);
  EXPECT_EQ(
      app->pill[0],
      std::pair(foundation::WriteFailureCause::noSpace,
                std::string("Your dictionary and your choice about recent content could not be saved. Free "
                            "some space on the disk.")));
  app->history.deleteEntry(record.id);
  main.runUntilIdle();
  EXPECT_NE(app->changes->notice.get()->find("and the history could not be saved"), std::string::npos)
      << *app->changes->notice.get();
  EXPECT_EQ(app->pill.size(), 1U) << "told once";

  main.advance(31s);
  EXPECT_TRUE(app->changes->notice.get()) << "still full";
  configDisk->free();
  dataDisk->free();
  main.advance(30s);
  EXPECT_FALSE(app->changes->notice.get());
  EXPECT_FALSE(app->history.fileHoldsRecord(record.id));
  const auto written = foundation::parseJson(library::testing::readFile(app->settings.file()));
  EXPECT_EQ(written[std::string(kUnsavedChangesPrivacyKey)], foundation::parseJson(R"({"bool":false})"))
      << written.dump();

  configDisk->fill();
  app->settings.setBool(kUnsavedChangesPrivacyKey, true);
  main.runUntilIdle();
  EXPECT_EQ(app->pill.size(), 2U) << "a new spell is told again";
  dataDisk->fill();
  app->history.setEntries({record});
  app->history.save();
  testsupport::StderrCapture stderrLines;
  app->changes->teardown();
  app.reset();
  const auto said = stderrLines.finish();
  EXPECT_NE(said.find("kept 1 setting change(s) (" + std::string(kUnsavedChangesPrivacyKey) + ")"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("kept 1 history record(s)"), std::string::npos) << said;
  EXPECT_NE(said.find("a logout or restart clears that folder"), std::string::npos) << said;

  app = launch(configDisk->folder(), dataDisk->folder(), spare);
  EXPECT_TRUE(app->settings.boolean(kUnsavedChangesPrivacyKey, false));
  EXPECT_EQ(app->history.entries().size(), 1U);
  ASSERT_TRUE(app->changes->notice.get());
  EXPECT_NE(
      app->changes->notice.get()->find(
          "Changes Tavrin kept in " + spare.string() +
          " when it last quit are back in this run but not on the disk: a logout or restart clears that "
          "folder, so they are lost if you log out before they are saved."),
      std::string::npos)
      << *app->changes->notice.get();
  EXPECT_EQ(app->pill.size(), 1U);
  EXPECT_NE(app->pill[0].second.find("a logout or restart clears that folder"), std::string::npos)
      << app->pill[0].second;
}

// Two homes of one session share its runtime folder. Each home's quit on its full disks keeps
// its change there: a history record, a dictionary word, the privacy choice. The other home's
// launch, still full, neither takes nor touches that file and says nothing of it, then keeps its
// own change beside it; once there is space, each home takes back only its own.
TEST_F(UnsavedChangesTest, TwoHomesOnOneRuntimeFolderTakeOnlyTheirOwnKeptChanges) {
  using Launch = UnsavedChangesLaunch;
  struct Case {
    std::string name;
    std::function<void(Launch&, const std::string&)> change;
    std::function<std::string(Launch&)> state;
    std::string aBefore, aAfter, bBefore, bAfter;
  };
  const Case cases[] = {
      {"a history record",
       [this](Launch& app, const std::string& n) {
         std::vector<library::TranscriptionEntry> list;
         if (!n.empty())
           list.push_back({.id = library::testing::uuidNumber(static_cast<std::uint8_t>(std::stoi(n))),
                           .timestamp = main.clock().now()});
         app.history.setEntries(list);
         app.history.save();
       },
       [](Launch& app) {
         std::string ids;
         for (const auto& entry : app.history.entries()) ids += entry.id.uuidString().substr(34);
         return ids;
       },
       "", "01", "03", "04"},
      {"a dictionary word",
       [](Launch& app, const std::string& word) {
         app.settings.setStringArray(library::CustomVocabulary::kTermsKey, {word});
       },
       [](Launch& app) {
         return app.settings.stringArray(library::CustomVocabulary::kTermsKey)
             .value_or(std::vector<std::string>{"none"})[0];
       },
       "Grafana", "Kubernetes", "Prometheus", "Terraform"},
      {"the privacy choice",
       [](Launch& app, const std::string& keeps) {
         app.settings.setBool(kUnsavedChangesPrivacyKey, keeps == "keeps");
       },
       [](Launch& app) {
         return std::string(app.settings.boolean(kUnsavedChangesPrivacyKey, true) ? "keeps" : "keeps none");
       },
       "keeps", "keeps none", "keeps none", "keeps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAVRIN_MOUNT_SMALL_DISK(configDisk, folder / "config", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, folder / "data", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder / "run", 256 * 1024);
    const auto spare = runtimeDisk->folder() / "Tavrin";
    const auto launchHome = [&](std::string_view home) {
      return launch(configDisk->folder() / home, dataDisk->folder() / home, spare);
    };
    // What is in the runtime folder: each file's name and bytes.
    const auto runtimeFiles = [&] {
      std::map<std::string, std::string> files;
      for (const auto& file : fs::directory_iterator(spare))
        files[file.path().filename().string()] = library::testing::readFile(file.path());
      return files;
    };
    for (const auto& [home, before] : {std::pair{"a", c.aBefore}, std::pair{"b", c.bBefore}}) {
      auto app = launchHome(home);
      c.change(*app, before);
      quit(app);
    }
    configDisk->fill();
    dataDisk->fill();
    testsupport::StderrCapture stderrLines;
    auto a = launchHome("a");
    c.change(*a, c.aAfter);
    main.runUntilIdle();
    quit(a);
    const auto keptByA = runtimeFiles();
    ASSERT_EQ(keptByA.size(), 1U) << "home a kept its change in the runtime folder";

    auto b = launchHome("b");
    EXPECT_EQ(c.state(*b), c.bBefore) << "home b took home a's change";
    EXPECT_FALSE(b->changes->notice.get()) << "home b says nothing of home a's file";
    EXPECT_EQ(runtimeFiles(), keptByA) << "home b left home a's file as it is";
    c.change(*b, c.bAfter);
    main.runUntilIdle();
    quit(b);
    auto keptByBoth = runtimeFiles();
    EXPECT_EQ(keptByBoth.size(), 2U);

    configDisk->free();
    dataDisk->free();
    b = launchHome("b");
    EXPECT_EQ(c.state(*b), c.bAfter);
    quit(b);
    EXPECT_EQ(runtimeFiles(), keptByA) << "home b took back its own file only";
    a = launchHome("a");
    EXPECT_EQ(c.state(*a), c.aAfter);
    quit(a);
    EXPECT_TRUE(runtimeFiles().empty());
    stderrLines.finish();
  }
}

// A delete (or a new record) made while the data folder is read-only: it can be kept only in the
// runtime folder, which a logout or restart clears, and a restart is what often mends such a
// disk. The notice says so of a delete, in the run that made it and in the launch that took it
// back, as the deleted record would come back with its text, and it is so: the runtime folder
// holds the deletion then, before any quit. Once the folder is writable the notice is gone.
TEST_F(UnsavedChangesTest, ADeleteKeptOnlyInTheRuntimeFolderIsSaidToBeLostAtALogoutOrRestart) {
  struct Case {
    std::string name;
    bool deleted;  // else a new record
  };
  const Case cases[] = {{"a delete", true}, {"a new record", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAVRIN_MOUNT_SMALL_DISK(configDisk, folder / "config", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(dataDisk, folder / "data", 256 * 1024);
    TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder / "run", 256 * 1024);
    const auto spare = runtimeDisk->folder() / "Tavrin";
    const std::string said =
        " Until Tavrin can write to " + (dataDisk->folder() / "Tavrin").string() +
        ", the deletion of 1 history record(s) is kept only in " + spare.string() +
        ": a logout or restart clears that folder and loses the deletion, so the deleted "
        "records come back.";
    const auto keptInSpare = foundation::KeptChangesPlaces{dataDisk->folder() / "Tavrin", spare}
                                 .files("history-unsaved.json")
                                 .back()
                                 .file;
    // The deletes the runtime folder holds, as read back.
    const auto deletesKeptThere = [&]() -> std::size_t {
      if (!fs::exists(keptInSpare)) return 0;
      return foundation::parseJson(library::testing::readFile(keptInSpare))["changes"]["removed"].size();
    };
    testsupport::StderrCapture quiet;
    auto app = launch(configDisk->folder(), dataDisk->folder(), spare);
    library::TranscriptionEntry record{.id = library::testing::uuidNumber(1),
                                       .timestamp = main.clock().now()};
    app->history.setEntries({record});
    ASSERT_TRUE(app->history.save());
    dataDisk->setReadOnly(true);
    if (c.deleted) {
      app->history.deleteEntry(record.id);
    } else {
      app->history.setEntries(
          {{.id = library::testing::uuidNumber(2), .timestamp = main.clock().now()}, record});
      app->history.save();
    }
    main.runUntilIdle();
    for (const char* run : {"the run that made it", "the launch that took it back"}) {
      SCOPED_TRACE(run);
      ASSERT_TRUE(app->changes->notice.get());
      EXPECT_EQ(app->changes->notice.get()->find(said) != std::string::npos, c.deleted)
          << *app->changes->notice.get();
      ASSERT_FALSE(app->pill.empty());
      EXPECT_EQ(app->pill.back().second.find(said) != std::string::npos, c.deleted)
          << app->pill.back().second;
      EXPECT_EQ(deletesKeptThere(), c.deleted ? 1U : 0U) << "what is said is so, before the quit";
      quit(app);
      app = launch(configDisk->folder(), dataDisk->folder(), spare);
      main.runUntilIdle();
    }
    quit(app);
    dataDisk->setReadOnly(false);
    app = launch(configDisk->folder(), dataDisk->folder(), spare);
    main.runUntilIdle();
    EXPECT_FALSE(app->changes->notice.get());
    EXPECT_EQ(app->history.entries().size(), c.deleted ? 0U : 2U);
    quit(app);
    quiet.finish();
  }
}

// A first launch on a full disk stores the app's own defaults, the privacy choice among them:
// the notice names the settings and no choice the user did not make. Once the user makes it,
// the notice says it is theirs. A settings folder that takes no writes is named on the pill as
// the settings folder, read-only.
TEST_F(UnsavedChangesTest, OnlyTheUsersOwnChoicesAreCalledTheirsAndTheSettingsFolderIsNamed) {
  TAVRIN_MOUNT_SMALL_DISK(configDisk, folder / "config", 256 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, folder / "data", 256 * 1024);
  const auto spare = folder / "run" / "Tavrin";
  configDisk->fill();
  auto app = launch(configDisk->folder(), dataDisk->folder(), spare, [](foundation::UserDefaults& settings) {
    settings.setBool(kUnsavedChangesPrivacyKey, settings.boolean(kUnsavedChangesPrivacyKey, true));
    settings.setBool("audioPlayback.muteOtherAudioWhileRecording", true);
  });
  main.runUntilIdle();
  ASSERT_TRUE(app->changes->notice.get());
  EXPECT_EQ(*app->changes->notice.get(),
            "Your settings could not be saved: the disk is full. Free some space on the disk. Tavrin tries "
            "again every half minute and when it quits.");
  ASSERT_EQ(app->pill.size(), 1U);
  EXPECT_EQ(app->pill[0].second, "Your settings could not be saved. Free some space on the disk.");

  app->settings.setBool(kUnsavedChangesPrivacyKey, false);
  app->settings.setBool(kUnsavedChangesPrivacyKey, true);
  main.runUntilIdle();
  EXPECT_TRUE(app->changes->notice.get()->starts_with(
      "Your choice about recent content and your settings could not be saved"))
      << *app->changes->notice.get();
  EXPECT_NE(app->changes->notice.get()->find("As you chose, Tavrin keeps recent content"), std::string::npos)
      << *app->changes->notice.get();
  app.reset();

  configDisk->free();
  configDisk->setReadOnly(true);
  app = launch(configDisk->folder(), dataDisk->folder(), spare);
  app->settings.setBool(kUnsavedChangesPrivacyKey, false);
  main.runUntilIdle();
  ASSERT_EQ(app->pillFolders, std::vector{UnwritableFolder::settings});
  EXPECT_EQ(app->pill[0].first, foundation::WriteFailureCause::readOnly);
  EXPECT_EQ(pill_errors::diskWriteFailed(app->pill[0].first, app->pill[0].second, app->pillFolders[0]).title,
            "Tavrin\u2019s settings folder is read-only");
  EXPECT_EQ(
      pill_errors::diskWriteFailed(foundation::WriteFailureCause::readOnly, "", UnwritableFolder::data).title,
      "Tavrin\u2019s data folder is read-only");
  app.reset();
  configDisk->setReadOnly(false);
}

}  // namespace
}  // namespace tavrin::app
