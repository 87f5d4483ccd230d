#include "speech/synthesis/PocketTtsConstantsLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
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
    const auto model = vocalframe::testing::sentencePieceModel({{"\xE2\x96\x81", -1}, {"a", -1}});
    writeWholeFile(repository / "tokenizer.model", std::string(model.begin(), model.end()));
    writeWholeFile(repository / "voices" / "alba.bin", floatBytes(125 * 1024, 0.25f));
  }

  fs::path repository;
};

struct Failure {
  LoadErrorCase code;
  std::string label;
};

template <typename Load>
std::optional<Failure> failureOf(Load load) {
  try {
    load();
  } catch (const LoadError& error) {
    return Failure{error.code(), error.label()};
  }
  return std::nullopt;
}

TEST_F(ConstantsFolderTest, LoadsTheTokenizerAndRefusesAMissingOrBrokenOne) {
  const PocketTtsConstantsBundle bundle = PocketTtsConstantsLoader::load(repository);
  ASSERT_NE(bundle.tokenizer, nullptr);
  EXPECT_EQ(bundle.tokenizer->encode("a"), (std::vector<int>{0, 1}));

  writeWholeFile(repository / "tokenizer.model", std::string{'\x0A', '\x05'});
  auto failure = failureOf([&] { PocketTtsConstantsLoader::load(repository); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LoadErrorCase::tokenizerLoadFailed);
  fs::remove(repository / "tokenizer.model");
  failure = failureOf([&] { PocketTtsConstantsLoader::load(repository); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LoadErrorCase::fileNotFound);
  EXPECT_EQ(failure->label, "tokenizer.model");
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
  EXPECT_EQ(failure->label, "voices/marius.bin");
  // A stock voice is a voice file, checked as one.
  writeWholeFile(repository / "voices" / "alba.bin", "");
  EXPECT_THROW(PocketTtsConstantsLoader::loadVoice("alba", repository), PocketTTSException);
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
      // A value that is not finite would condition every frame spoken with the voice.
      {floatBytes(1023) + floatBytes(1, std::numeric_limits<float>::quiet_NaN()),
       "Voice file holds a NaN or an infinity: voice.bin"},
      {floatBytes(1, -std::numeric_limits<float>::infinity()) + floatBytes(1023),
       "Voice file holds a NaN or an infinity: voice.bin"},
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
