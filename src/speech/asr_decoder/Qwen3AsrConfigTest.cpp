#include "speech/asr_decoder/Qwen3AsrConfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vocalframe::asr_decoder {
namespace {

using namespace Qwen3AsrConfig;

TEST(Qwen3AsrConfigTest, LanguagesParseStrictlyByCodeAndLenientlyByCodeOrName) {
  struct Case {
    std::string_view text;
    std::optional<Language> strict, lenient;
  };
  const Case cases[] = {
      {"en", Language::english, Language::english},
      {"EN", std::nullopt, Language::english},
      {"English", std::nullopt, Language::english},
      {"eNgLiSh", std::nullopt, Language::english},
      {"Eng", std::nullopt, std::nullopt},
      {"en-US", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" en", std::nullopt, std::nullopt},
      {"yue", Language::cantonese, Language::cantonese},
      {"CANTONESE", std::nullopt, Language::cantonese},
      {"fil", Language::filipino, Language::filipino},
      {"Filipino", std::nullopt, Language::filipino},
      {"JA", std::nullopt, Language::japanese},
      {"japanese", std::nullopt, Language::japanese},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageFromRawValue(c.text), c.strict) << c.text;
    EXPECT_EQ(languageFromString(c.text), c.lenient) << c.text;
  }
  ASSERT_EQ(allLanguages().size(), 30u);
  EXPECT_EQ(allLanguages().front(), Language::chinese);
  EXPECT_EQ(allLanguages().back(), Language::romanian);
  for (const Language language : allLanguages()) {
    EXPECT_EQ(languageFromString(englishName(language)), language) << englishName(language);
    EXPECT_EQ(languageFromRawValue(rawValue(language)), language);
  }
}

TEST(Qwen3AsrConfigTest, InstructionsNameTheLanguageBetweenFixedIds) {
  EXPECT_EQ(languageInstructionIds(Language::english),
            (std::vector<int32_t>{3246, 56541, 279, 7461, 311, 6364, 1467, 13}));
  EXPECT_EQ(languageInstructionIds(Language::macedonian),
            (std::vector<int32_t>{3246, 56541, 279, 7461, 311, 17067, 103881, 1467, 13}));
  EXPECT_TRUE(isStopToken(151643));
  EXPECT_FALSE(isStopToken(151704));
}

}  // namespace
}  // namespace vocalframe::asr_decoder
