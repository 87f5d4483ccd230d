#include "speech/synthesis/PocketTtsConstantsLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsVoiceCloner.h"
#include "speech/testing/Files.h"
#include "speech/testing/SentencePieceModelBytes.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::writeWholeFile;
using LoadError = PocketTtsConstantsLoader::LoadError;
using LoadErrorCase = PocketTtsConstantsLoader::LoadErrorCase;

std::string floatBytes(std::size_t count, float value = 0.5f) {
  std::string bytes(count * 4, '\0');
  for (std::size_t i = 0; i < count; ++i) std::memcpy(bytes.data() + 4 * i, &value, 4);
  return bytes;
}

class ConstantsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repository = fs::path(std::getenv("HOME")) / "constants" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(repository);
    writeWholeFile(file("bos_emb.bin"), floatBytes(32));
    writeWholeFile(file("text_embed_table.bin"), floatBytes(4001 * 1024));
    const auto model = vocalframe::testing::sentencePieceModel({{"\xE2\x96\x81", -1}, {"a", -1}});
    writeWholeFile(file("tokenizer.model"), std::string(model.begin(), model.end()));
    writeWholeFile(file("alba_audio_prompt.bin"), floatBytes(128000, 0.25f));
  }

  fs::path file(const std::string& name) const { return repository / "constants_bin" / name; }

  fs::path repository;
};

struct Failure {
  LoadErrorCase code;
  std::string label;
  std::size_t expected = 0;
  std::size_t actual = 0;
};

template <typename Load>
std::optional<Failure> failureOf(Load load) {
  try {
    load();
  } catch (const LoadError& error) {
    return Failure{error.code(), error.label(), error.expected(), error.actual()};
  }
  return std::nullopt;
}

TEST_F(ConstantsFolderTest, LoadsTheThreeFilesWithTheirValueCounts) {
  writeWholeFile(file("bos_emb.bin"), floatBytes(32) + "xy");  // stray bytes are not read
  const PocketTtsConstantsBundle bundle = PocketTtsConstantsLoader::load(repository);
  EXPECT_EQ(bundle.bosEmbedding, std::vector<float>(32, 0.5f));
  EXPECT_EQ(bundle.textEmbedTable.size(), 4001U * 1024U);
  ASSERT_NE(bundle.tokenizer, nullptr);
  EXPECT_EQ(bundle.tokenizer->encode("a"), (std::vector<int>{0, 1}));
}

TEST_F(ConstantsFolderTest, RefusesMissingAndMisSizedFilesInOrder) {
  struct Case {
    std::string name;
    std::function<void()> damage;
    LoadErrorCase code;
    std::string label;
    std::size_t expected;
    std::size_t actual;
  };
  const Case cases[] = {
      {"short start latent", [&] { writeWholeFile(file("bos_emb.bin"), std::string(127, '\0')); },
       LoadErrorCase::invalidSize, "bos_emb", 32, 31},
      {"missing table", [&] { fs::remove(file("text_embed_table.bin")); }, LoadErrorCase::fileNotFound,
       "text_embed_table", 0, 0},
      {"missing tokenizer", [&] { fs::remove(file("tokenizer.model")); }, LoadErrorCase::fileNotFound,
       "tokenizer.model", 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    c.damage();
    const auto failure = failureOf([&] { PocketTtsConstantsLoader::load(repository); });
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->code, c.code) << c.name;
    EXPECT_EQ(failure->label, c.label) << c.name;
    EXPECT_EQ(failure->expected, c.expected) << c.name;
    EXPECT_EQ(failure->actual, c.actual) << c.name;
  }
  SetUp();
  writeWholeFile(file("tokenizer.model"), std::string{'\x0A', '\x05'});
  const auto failure = failureOf([&] { PocketTtsConstantsLoader::load(repository); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LoadErrorCase::tokenizerLoadFailed);
}

TEST_F(ConstantsFolderTest, StockVoicesAreFoundByTheirSanitisedName) {
  for (const char* name : {"alba", "a.l-b_a", "al ba"}) {
    const PocketTtsVoiceData voice = PocketTtsConstantsLoader::loadVoice(name, repository);
    EXPECT_EQ(voice.promptLength, 125) << name;
    EXPECT_EQ(voice.audioPrompt, std::vector<float>(128000, 0.25f)) << name;
  }
  auto failure = failureOf([&] { PocketTtsConstantsLoader::loadVoice("-._ !", fs::path("/nonexistent")); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LoadErrorCase::fileNotFound);
  EXPECT_EQ(failure->label, "invalid voice name: -._ !");
  failure = failureOf([&] { PocketTtsConstantsLoader::loadVoice("marius", repository); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->label, "marius_audio_prompt");
  writeWholeFile(file("alba_audio_prompt.bin"), "");
  failure = failureOf([&] { PocketTtsConstantsLoader::loadVoice("alba", repository); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LoadErrorCase::invalidSize);
  EXPECT_EQ(failure->label, "alba_audio_prompt");
  EXPECT_EQ(failure->expected, 128000U);
  EXPECT_EQ(failure->actual, 0U);
}

TEST_F(ConstantsFolderTest, VoiceFilesRoundTripAndRefuseOddSizes) {
  const fs::path voiceFile = repository / "voice.bin";
  PocketTtsVoiceData voice{std::vector<float>(13 * 1024, 0.125f), 13};
  PocketTtsVoiceCloner::saveVoice(voice, voiceFile);
  EXPECT_EQ(fs::file_size(voiceFile), 53248U);
  EXPECT_EQ(PocketTtsVoiceCloner::loadVoice(voiceFile), voice);
  // A shorter voice replaces the whole file.
  PocketTtsVoiceCloner::saveVoice({std::vector<float>(1024, 1.0f), 1}, voiceFile);
  EXPECT_EQ(PocketTtsVoiceCloner::loadVoice(voiceFile).promptLength, 1);

  writeWholeFile(voiceFile, floatBytes(1024) + "abc");
  EXPECT_EQ(PocketTtsVoiceCloner::loadVoice(voiceFile).promptLength, 1);
  struct Case {
    std::string bytes;
    std::string message;
    std::uintmax_t sparseSize = 0;  // grows the file without writing
  };
  const Case cases[] = {
      {"", "Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)"},
      {floatBytes(1000), "Invalid voice file size: 4000 bytes (not divisible by embedding dim 1024)"},
      {floatBytes(251 * 1024), "Voice file too large: 251 frames (max 250)"},
      // 1100 GiB: refused by its size, never read.
      {"", "Voice file too large: 288358400 frames (max 250)", std::uintmax_t{1100} << 30},
  };
  for (const Case& c : cases) {
    writeWholeFile(voiceFile, c.bytes);
    if (c.sparseSize > 0) fs::resize_file(voiceFile, c.sparseSize);
    try {
      PocketTtsVoiceCloner::loadVoice(voiceFile);
      ADD_FAILURE() << c.message;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.code(), PocketTTSError::processingFailed);
      EXPECT_EQ(error.message(), c.message);
    }
  }
  fs::remove(voiceFile);
}

}  // namespace
}  // namespace vocalframe::synthesis
