#include "foundation/AppDirectories.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDirectoriesTest, DataHomeIsTheVariableOnlyWhenAbsolute) {
  const std::string home = std::getenv("HOME");
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, home + "/.local/share"},
      {"", home + "/.local/share"},
      {"relative/data", home + "/.local/share"},
      {"/srv/data", "/srv/data"},
  };
  for (const auto& c : cases) {
    ScopedVariable variable("XDG_DATA_HOME", c.value);
    EXPECT_EQ(xdgDataHome(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(AppDirectoriesTest, RuntimeDirectoryIsTheVariableOnlyWhenAbsolute) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"run/user", std::nullopt},
      {"/run/user/1000", "/run/user/1000"},
  };
  for (const auto& c : cases) {
    ScopedVariable variable("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(xdgRuntimeDirectory(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(AppDirectoriesTest, UserDirectoriesComeFromUserDirsFile) {
  const auto config = testsupport::processSandbox() / "user-dirs-config";
  std::filesystem::create_directories(config);
  ScopedVariable variable("XDG_CONFIG_HOME", config.string());
  const std::string home = std::getenv("HOME");
  {
    std::ofstream file(config / "user-dirs.dirs");
    file << "# written by xdg-user-dirs-update\n"
         << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         << "XDG_DOWNLOAD_DIR=\"/data/downloads\"\n"
         << "XDG_MUSIC_DIR=$HOME/Music\n"
         << "XDG_VIDEOS_DIR=\"videos\"\n";
  }
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"DOCUMENTS", home + "/Dokumente"},
      {"DOWNLOAD", "/data/downloads"},
      {"MUSIC", std::nullopt},     // not quoted
      {"VIDEOS", std::nullopt},    // neither $HOME nor absolute
      {"PICTURES", std::nullopt},  // absent
  };
  for (const auto& c : cases) EXPECT_EQ(xdgUserDirectory(c.name), c.expected) << c.name;
  EXPECT_EQ(downloadsDirectory(), "/data/downloads");
}

TEST(AppDirectoriesTest, DownloadsFallsBackToHomeWithoutUserDirs) {
  ScopedVariable variable("XDG_CONFIG_HOME", (testsupport::processSandbox() / "no-config").string());
  EXPECT_EQ(downloadsDirectory(), std::filesystem::path(std::getenv("HOME")) / "Downloads");
}

TEST(AppDirectoriesTest, RecordingBackupLiesUnderTavrin) {
  const AppDirectories directories{"/data", "/docs"};
  EXPECT_EQ(directories.recordingBackupDirectory(), "/data/Tavrin/recording-backup");
}

}  // namespace
}  // namespace tavrin::foundation
