#include "foundation/UnsavedChanges.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "foundation/JsonWriter.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/StderrCapture.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;

class KeptChangesTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::processSandbox() / "kept-changes" /
              testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "home-a" / "Tavrin");
    fs::create_directories(folder_ / "home-b" / "Tavrin");
    fs::create_directories(folder_ / "run" / "Tavrin");
  }
  KeptChangesPlaces placesOf(std::string_view home) const {
    return {folder_ / home / "Tavrin", folder_ / "run" / "Tavrin"};
  }

  fs::path folder_;
};

// Each home's kept file names its data folder, and in the runtime folder the homes of one session
// share, each has a name of its own: a launch takes only its own folder's changes, and an
// unmarked file there (an earlier build's, of any home) is nobody's. One beside the store's own
// file is that store's, whatever folder it names (the folder was renamed, moved or restored with
// it). Anything else there is no file of changes, and one the JSON reader would not take is not
// read at all; in the runtime folder, one named for another home's folder is left to that home,
// and one kept for a folder that, links resolved, still exists elsewhere is that folder's, though
// the path it names leads here now.
TEST_F(KeptChangesTest, ALaunchReadsOnlyItsOwnDataFoldersKeptChangesWithinTheBound) {
  using State = KeptChanges::State;
  const Json changes = parseJson(R"({"records":[],"removed":["00000000-0000-0000-0000-000000000001"]})");
  const auto ours = placesOf("home-a");
  const auto theirs = placesOf("home-b");
  const auto gone = placesOf("home-gone");
  const auto besideFile = ours.files("history-unsaved.json").front();
  const auto spareFile = ours.files("history-unsaved.json").back();
  ASSERT_TRUE(spareFile.clearedByLogout);
  EXPECT_EQ(besideFile.file, folder_ / "home-a" / "Tavrin" / "history-unsaved.json");
  EXPECT_NE(spareFile.file, theirs.files("history-unsaved.json").back().file) << "one name per home";
  EXPECT_EQ(spareFile.file.parent_path(), folder_ / "run" / "Tavrin");

  struct Case {
    std::string name;
    KeptChangesFile place;
    std::function<void(const fs::path&)> write;
    State expected;
  };
  const auto bytes = [](std::string text) {
    return [text](const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  // Marked with the folder as named and as resolved, which may differ after a link was pointed
  // elsewhere.
  const auto markedWith = [&](const fs::path& named, const fs::path& resolved) {
    return writeJson(Json::object(
        {{"dataFolder", named.string()}, {"resolvedDataFolder", resolved.string()}, {"changes", changes}}));
  };
  const Case cases[] = {
      {"its own, beside its file", besideFile, bytes(ours.marked(changes)), State::read},
      {"its own, in the runtime folder", spareFile, bytes(ours.marked(changes)), State::read},
      {"another home's, in the runtime folder", theirs.files("history-unsaved.json").back(),
       bytes(theirs.marked(changes)), State::anothers},
      {"its own, marked as an earlier build marked it: the folder as named only", spareFile,
       bytes(writeJson(Json::object({{"dataFolder", ours.beside.string()}, {"changes", changes}}))),
       State::read},
      {"its own by name, marked with a link removed since", spareFile,
       bytes(writeJson(Json::object(
           {{"dataFolder", (folder_ / "gone-link" / "Tavrin").string()}, {"changes", changes}}))),
       State::read},
      {"a folder's that is gone, in the runtime folder", gone.files("history-unsaved.json").back(),
       bytes(gone.marked(changes)), State::ofMissingFolder},
      {"its own as named, whose folder as resolved is gone (moved, the link pointed here)",
       gone.files("history-unsaved.json").back(), bytes(markedWith(ours.beside, gone.beside)), State::read},
      {"another folder's that exists, named through a path that leads here now",
       theirs.files("history-unsaved.json").back(), bytes(markedWith(ours.beside, theirs.beside)),
       State::ofAnotherFolder},
      {"another folder's that exists, under this folder's name", spareFile,
       bytes(markedWith(ours.beside, theirs.beside)), State::ofAnotherFolder},
      {"another folder's that exists, beside its file: moved or restored with it", besideFile,
       bytes(markedWith(ours.beside, theirs.beside)), State::read},
      {"another home's whose folder is gone, beside its file", besideFile, bytes(gone.marked(changes)),
       State::read},
      {"another home's that does not read, in the runtime folder",
       theirs.files("history-unsaved.json").back(), bytes("{\"records\": ["), State::anothers},
      {"another folder's, beside its file: moved or restored with it", besideFile,
       bytes(theirs.marked(changes)), State::read},
      {"an earlier build's, beside its file", besideFile, bytes(writeJson(changes)), State::read},
      {"an earlier build's, in the runtime folder", spareFile, bytes(writeJson(changes)), State::anothers},
      {"no JSON", besideFile, bytes("{\"records\": ["), State::unreadable},
      {"larger than the JSON reader takes", spareFile,
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary) << "{}";
         fs::resize_file(file, JsonReadLimits{}.maxBytes + 1);
       },
       State::unreadable},
      {"a folder in its place", besideFile, [](const fs::path& file) { fs::create_directories(file); },
       State::none},
      {"none", spareFile, [](const fs::path&) {}, State::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.place.file);
    c.write(c.place.file);
    const auto read = ours.read(c.place);
    EXPECT_EQ(read.state, c.expected);
    if (c.expected == State::read || c.expected == State::ofMissingFolder ||
        c.expected == State::ofAnotherFolder) {
      EXPECT_EQ(read.changes, changes);
    }
    if (c.expected == State::ofMissingFolder) {
      EXPECT_EQ(read.folder, gone.beside) << "the folder it names";
    }
    if (c.expected == State::ofAnotherFolder) {
      EXPECT_EQ(read.folder, theirs.beside) << "the folder it belongs to";
    }
    fs::remove_all(c.place.file);
  }
  const auto tooLarge = [&] {
    std::ofstream(spareFile.file, std::ios::binary) << "{}";
    fs::resize_file(spareFile.file, std::uintmax_t{1} << 30);
    return ours.read(spareFile);
  }();
  EXPECT_EQ(tooLarge.detail, "the file holds 1073741824 bytes, at most 67108864") << "never read";
}

// A launch looks into every kept file of the runtime folder named for some data folder, whatever
// folder its name was made from (the folder may have moved since), numbered or not, after those
// beside its own file and oldest first; files set aside, and those of another name, are no files
// of changes.
TEST_F(KeptChangesTest, ALaunchLooksIntoEveryNamedKeptFileOldestFirst) {
  const auto ours = placesOf("home-a");
  const auto spare = folder_ / "run" / "Tavrin";
  const auto written = fs::file_time_type::clock::now();
  const std::pair<std::string, int> filesWrittenMinutesAgo[] = {
      {"history-unsaved-0123456789abcdef.json", 8},
      {"history-unsaved-fedcba9876543210.json", 9},
      {"history-unsaved-fedcba9876543210-2.json", 6},
      {ours.files("history-unsaved.json").back().file.filename().string(), 7},
      {"history-unsaved-0123456789abcdef.json.corrupt-20260301T080509Z", 10},
      {"history-unsaved.json", 10},
      {"history-unsaved-0123456789ABCDEF.json", 10},
      {"suite.unsaved-0123456789abcdef.json", 10},
  };
  for (const auto& [name, minutesAgo] : filesWrittenMinutesAgo) {
    std::ofstream(spare / name) << "{}";
    fs::last_write_time(spare / name, written - std::chrono::minutes(minutesAgo));
  }
  std::vector<KeptChangesFile> expected{{folder_ / "home-a" / "Tavrin" / "history-unsaved.json", false}};
  std::ofstream(folder_ / "home-a" / "Tavrin" / "history-unsaved-2.json") << "{}";
  expected.push_back({folder_ / "home-a" / "Tavrin" / "history-unsaved-2.json", false});
  for (const auto* name : {"history-unsaved-fedcba9876543210.json", "history-unsaved-0123456789abcdef.json"})
    expected.push_back({spare / name, true});
  expected.push_back(ours.files("history-unsaved.json").back());
  expected.push_back({spare / "history-unsaved-fedcba9876543210-2.json", true});
  EXPECT_EQ(ours.keptFiles("history-unsaved.json"), expected);
}

// A quit writes over a kept file only when its run took that file: another there (another run's, or
// one that did not read) stays as it is, and the quit keeps its changes under a numbered name,
// which it then writes over as its own.
TEST_F(KeptChangesTest, AQuitKeepsItsChangesUnderANumberedNameBesideAFileItDidNotTake) {
  const auto places = placesOf("home-a");
  const auto own = places.files("history-unsaved.json");
  std::ofstream(own.front().file) << "another run's";
  std::set<fs::path> held;
  std::string reason;
  for (const char* bytes : {"first", "second"}) {
    const auto kept = keepChangesInFirstPlace(own, bytes, held, reason);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->file, own.front().file.parent_path() / "history-unsaved-2.json");
    EXPECT_EQ(held, std::set{kept->file});
    std::ifstream written(kept->file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), bytes);
  }
  std::ifstream untaken(own.front().file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(untaken), {}), "another run's");
}

// With nothing writable, the store's own folder read-only and the runtime folder's too, the
// reason given is that a folder is read-only, not that a file is missing from a folder that could
// not be made; and changes a read-only folder did not take are said to be kept off it as such.
TEST_F(KeptChangesTest, AReadOnlyFolderIsNamedReadOnly) {
  TAVRIN_MOUNT_SMALL_DISK(dataDisk, folder_ / "data", 64 * 1024);
  TAVRIN_MOUNT_SMALL_DISK(runtimeDisk, folder_ / "runtime", 64 * 1024);
  fs::create_directories(dataDisk->folder() / "Tavrin");
  const KeptChangesPlaces places{dataDisk->folder() / "Tavrin", runtimeDisk->folder() / "Tavrin"};
  dataDisk->setReadOnly(true);
  runtimeDisk->setReadOnly(true);
  std::string reason;
  std::set<fs::path> held;
  EXPECT_FALSE(keepChangesInFirstPlace(places.files("history-unsaved.json"), "{}", held, reason));
  EXPECT_EQ(reason, std::error_code(EROFS, std::generic_category()).message());

  runtimeDisk->setReadOnly(false);
  const auto kept = keepChangesInFirstPlace(places.files("history-unsaved.json"), "{}", held, reason);
  ASSERT_TRUE(kept);
  testsupport::StderrCapture stderrLines;
  sayChangesKept("1 history record(s)", {WriteFailureCause::readOnly, places.beside}, *kept);
  const auto said = stderrLines.finish();
  EXPECT_NE(said.find("kept 1 history record(s) the read-only folder " + places.beside.string() +
                      " did not take in " + kept->file.string()),
            std::string::npos)
      << said;
  dataDisk->setReadOnly(false);
}

}  // namespace
}  // namespace tavrin::foundation
