#include "speech/asr_decoder/Qwen3AsrConfig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "speech/asr_decoder/Qwen3RoPE.h"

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

TEST(Qwen3RoPETest, TablesAndComputedRowsAgree) {
  const Qwen3RoPE rope;
  EXPECT_EQ(rope.invFreq()[0], 1.0f);
  EXPECT_FLOAT_EQ(rope.invFreq()[63], std::pow(1000000.0f, -126.0f / 128.0f));
  const auto [cos0, sin0] = rope.cosSin(0);
  for (int j = 0; j < 128; ++j) {
    EXPECT_EQ(cos0[j], 1.0f);
    EXPECT_EQ(sin0[j], 0.0f);
  }
  const auto [cos, sin] = rope.cosSinRange(510, 4);  // crosses the table's end
  ASSERT_EQ(cos.size(), 4u * 128u);
  for (int p = 0; p < 4; ++p) {
    const auto [rowCos, rowSin] = rope.cosSin(510 + p);
    for (int j = 0; j < 128; ++j) {
      EXPECT_EQ(cos[p * 128 + j], rowCos[j]) << p << "," << j;
      EXPECT_EQ(sin[p * 128 + j], rowSin[j]) << p << "," << j;
    }
    for (int j = 0; j < 64; ++j) EXPECT_EQ(rowCos[j], rowCos[j + 64]);
  }
  EXPECT_NEAR(rope.cosSin(300).second[5], std::sin(300.0f * rope.invFreq()[5]), 1e-6);
  const auto [emptyCos, emptySin] = rope.cosSinRange(0, 0);
  EXPECT_TRUE(emptyCos.empty() && emptySin.empty());
}

}  // namespace
}  // namespace vocalframe::asr_decoder
