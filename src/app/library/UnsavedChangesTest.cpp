#include "app/library/UnsavedChanges.h"

#include <gtest/gtest.h>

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
  UnsavedChangesLaunch(runtime::VirtualExecutor& main, const fs::path& config, const fs::path& data,
                       const fs::path& spare, foundation::DiagnosticLog& log)
      : settings(config / "tavrin" / "suite.json", main, nullptr, spare),
        history({data, data / "documents"}, settings, main, log, spare),
        changes(std::make_shared<UnsavedChanges>(UnsavedChanges::Services{
            .main = main,
            .settings = settings,
            .history = history,
            .log = foundation::diagnosticLogWriter(
                std::shared_ptr<foundation::DiagnosticLog>(std::shared_ptr<void>(), &log)),
            .showOnPill = [this](foundation::WriteFailureCause cause, std::string body) {
              pill.emplace_back(cause, std::move(body));
            }})) {
    changes->start();
    main.runUntilIdle();
  }
  foundation::FileUserDefaults settings;
  library::TranscriptionHistory history;
  std::vector<std::pair<foundation::WriteFailureCause, std::string>> pill;
  std::shared_ptr<UnsavedChanges> changes;
};

class UnsavedChangesTest : public ::testing::Test {
 protected:
  std::unique_ptr<UnsavedChangesLaunch> launch(const fs::path& config, const fs::path& data,
                                               const fs::path& spare) {
    return std::make_unique<UnsavedChangesLaunch>(main, config, data, spare, log);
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

}  // namespace
}  // namespace tavrin::app
