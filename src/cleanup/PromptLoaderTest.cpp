#include "cleanup/PromptLoader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/TestEnvironment.h"

namespace tavrin::cleanup {
namespace {

class PromptLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::processSandbox() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(installed());
    std::filesystem::create_directories(development());
  }
  std::filesystem::path installed() const { return root_ / "installed"; }
  std::filesystem::path development() const { return root_ / "development"; }
  static void write(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }

  std::filesystem::path root_;
};

TEST_F(PromptLoaderTest, InstalledFileWinsAndIsReturnedUnchanged) {
  write(installed() / "dictation-base.md", "  installed text\n");
  write(development() / "dictation-base.md", "development text");
  EXPECT_EQ(PromptLoader(installed(), development()).load("dictation-base"), "  installed text\n");
}

TEST_F(PromptLoaderTest, FallsBackToTheSourceTree) {
  write(development() / "command-rewrite.md", "from the tree");
  EXPECT_EQ(PromptLoader(installed(), development()).load("command-rewrite"), "from the tree");
}

TEST_F(PromptLoaderTest, InvalidUtf8CountsAsMissingAtThatSource) {
  write(installed() / "dictation-base.md", "bad \xC3\x28 bytes");
  write(development() / "dictation-base.md", "good");
  EXPECT_EQ(PromptLoader(installed(), development()).load("dictation-base"), "good");
  write(development() / "dictation-base.md", "\xFF");
  EXPECT_EQ(PromptLoader(installed(), development()).tryLoad("dictation-base"), std::nullopt);
}

TEST_F(PromptLoaderTest, EachPromptIsReadOnce) {
  write(installed() / "dictation-base.md", "first");
  PromptLoader loader(installed(), development());
  EXPECT_EQ(loader.dictationBase(), "first");
  write(installed() / "dictation-base.md", "second");
  EXPECT_EQ(loader.dictationBase(), "first");
}

TEST_F(PromptLoaderTest, MissingPromptStopsTheProcess) {
  PromptLoader loader(installed(), development());
  EXPECT_DEATH(loader.load("command-rewrite"), "Missing required prompt file: Prompts/command-rewrite.md");
}

TEST(ShippedPromptsTest, BothPromptsExistInTheSourceTree) {
  PromptLoader loader({}, PromptLoader::sourceTreePrompts());
  EXPECT_NE(loader.dictationBase().find("[[TAVRIN_"), std::string::npos);
  EXPECT_FALSE(loader.commandRewrite().empty());
  EXPECT_EQ(PromptLoader::installedPromptsBeside("/opt/tavrin/bin/tavrin"),
            "/opt/tavrin/share/tavrin/Prompts");
}

}  // namespace
}  // namespace tavrin::cleanup
