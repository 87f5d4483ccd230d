#include "speech/eou/NeMoMelSpectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vocalframe::eou {
namespace {

constexpr float kSilentPadded = -16.635532f;  // ln(2^-24)
constexpr float kSilentBatch = -23.025851f;   // ln(1e-10)

std::vector<float> sine(float hz, std::size_t count, float amplitude = 0.5f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] =
        amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / 16000.0f);
  }
  return samples;
}

TEST(NeMoMelSpectrogramTest, FrameCountsOfEachVariant) {
  struct Case {
    std::size_t samples;
    int melMajor, flat, batch;
  };
  const Case cases[] = {{2560, 17, 16, 14}, {10080, 64, 63, 61}, {50928, 320, 318, 316}, {159, 2, 1, 0},
                        {240, 3, 1, 0},     {241, 3, 1, 1},      {0, 1, 1, 0},           {160, 2, 1, 0}};
  NeMoMelSpectrogram mel;
  for (const Case& c : cases) {
    const std::vector<float> samples = sine(440.0f, c.samples);
    const auto major = mel.computeMelMajor(samples);
    EXPECT_EQ(major.frameCount, c.melMajor) << c.samples;
    EXPECT_EQ(major.melLength, c.melMajor) << c.samples;
    EXPECT_EQ(major.features.size(), static_cast<std::size_t>(128 * c.melMajor)) << c.samples;
    const auto flat = mel.computeFlat(samples);
    EXPECT_EQ(flat.frameCount, c.flat) << c.samples;
    EXPECT_EQ(flat.features.size(), static_cast<std::size_t>(128 * c.flat)) << c.samples;
    const auto batch = mel.compute(samples);
    EXPECT_EQ(batch.frameCount, c.batch) << c.samples;
    if (c.batch == 0) {
      EXPECT_TRUE(batch.features.empty()) << c.samples;
    } else {
      ASSERT_EQ(batch.features.size(), 1u);
      ASSERT_EQ(batch.features[0].size(), 128u);
      EXPECT_EQ(batch.features[0][127].size(), static_cast<std::size_t>(c.batch));
    }
  }
}

TEST(NeMoMelSpectrogramTest, AChosenBandCountShapesEveryVariant) {
  NeMoMelSpectrogram mel(80);
  EXPECT_EQ(mel.bandCount(), 80);
  EXPECT_EQ(mel.melFilterbank().size(), 80u);
  const std::vector<float> samples = sine(440.0f, 2560);
  EXPECT_EQ(mel.computeMelMajor(samples).features.size(), 80u * 17);
  EXPECT_EQ(mel.computeFlat(samples).features.size(), 80u * 16);
  EXPECT_EQ(mel.compute(samples).features[0].size(), 80u);
}

TEST(NeMoMelSpectrogramTest, PerFeatureNormalisationUsesTheValidFramesOnly) {
  // Two bands of four frames, three of them valid.
  std::vector<float> features = {1, 2, 3, 100, 5, 5, 5, 100};
  NeMoMelSpectrogram::normalizePerFeature(features, 2, 3);
  const std::vector<float> expected = {
      static_cast<float>(-1 / (1 + 1e-5)), 0, static_cast<float>(1 / (1 + 1e-5)), 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(features[i], expected[i]) << i;
  std::vector<float> one = {7, 9};
  NeMoMelSpectrogram::normalizePerFeature(one, 1, 1);
  EXPECT_EQ(one, (std::vector<float>{0, 0}));
}

TEST(NeMoMelSpectrogramTest, BelowOneHopTheFlatVariantGivesOneFrameOfZerosWithNoLength) {
  NeMoMelSpectrogram mel;
  const auto flat = mel.computeFlat(sine(440.0f, 159));
  EXPECT_EQ(flat.melLength, 0);
  EXPECT_EQ(flat.frameCount, 1);
  EXPECT_TRUE(std::all_of(flat.features.begin(), flat.features.end(), [](float v) { return v == 0.0f; }));
}

TEST(NeMoMelSpectrogramTest, SilenceGivesTheLogarithmOfEachGuard) {
  NeMoMelSpectrogram mel;
  const std::vector<float> silence(2560, 0.0f);
  for (const auto& features : {mel.computeMelMajor(silence).features, mel.computeFlat(silence).features,
                               mel.computeMelMajor({}).features}) {
    for (const float v : features) ASSERT_NEAR(v, kSilentPadded, 1e-5);
  }
  const auto batch = mel.compute(silence);
  for (const auto& band : batch.features[0]) {
    for (const float v : band) ASSERT_NEAR(v, kSilentBatch, 1e-5);
  }
}

// A constant signal c after a previous sample c pre-emphasises to 0.03·c throughout; so does
// z[k] = c·(1 − 0.97^(k+1)) started afresh, whose first value is its own first sample.
TEST(NeMoMelSpectrogramTest, ThePreviousSampleCarriesPreEmphasisAcrossCalls) {
  constexpr float c = 0.4f;
  std::vector<float> constant(1600, c);
  std::vector<float> settling(constant.size());
  float power = 0.97f;
  for (float& z : settling) {
    z = c * (1.0f - power);
    power *= 0.97f;
  }
  NeMoMelSpectrogram mel;
  const auto carried = mel.computeFlat(constant, c);
  const auto fresh = mel.computeFlat(settling, 0.0f);
  ASSERT_EQ(carried.features.size(), fresh.features.size());
  for (std::size_t i = 0; i < fresh.features.size(); ++i)
    ASSERT_NEAR(carried.features[i], fresh.features[i], 1e-3) << i;
  // Without the carried sample the first frame sees a step of height c instead, whose
  // pre-emphasised impulse reaches the high bands.
  EXPECT_GT(mel.computeFlat(constant, 0.0f).features[100], carried.features[100] + 3.0f);
}

TEST(NeMoMelSpectrogramTest, VariantsShareFramesAndATonePeaksInItsBand) {
  NeMoMelSpectrogram mel;
  const std::vector<float> tone = sine(1000.0f, 4800);
  const auto major = mel.computeMelMajor(tone);
  const auto flat = mel.computeFlat(tone);
  const int frames = major.frameCount;
  for (int t = 0; t < flat.frameCount; ++t) {
    for (int m = 0; m < 128; ++m) {
      ASSERT_EQ(flat.features[static_cast<std::size_t>(t * 128 + m)],
                major.features[static_cast<std::size_t>(m * frames + t)]);
    }
  }
  // Mid-signal frame: the loudest band is the one whose centre lies nearest 1 kHz.
  const int t = 15;
  int loudest = 0;
  for (int m = 1; m < 128; ++m) {
    if (flat.features[static_cast<std::size_t>(t * 128 + m)] >
        flat.features[static_cast<std::size_t>(t * 128 + loudest)])
      loudest = m;
  }
  const float melStep = NeMoMelSpectrogram::hzToMel(8000.0f) / 129.0f;
  const float centreHz = NeMoMelSpectrogram::melToHz(melStep * static_cast<float>(loudest + 1));
  EXPECT_NEAR(centreHz, 1000.0f, 40.0f) << "band " << loudest;
}

TEST(NeMoMelSpectrogramTest, TablesFollowTheSlaneyScaleAndASymmetricWindow) {
  EXPECT_FLOAT_EQ(NeMoMelSpectrogram::hzToMel(1000.0f), 15.000001f);
  EXPECT_NEAR(NeMoMelSpectrogram::hzToMel(8000.0f), 45.245644f, 1e-5);
  for (const float hz : {0.0f, 500.0f, 999.0f, 1000.0f, 4321.0f, 8000.0f})
    EXPECT_NEAR(NeMoMelSpectrogram::melToHz(NeMoMelSpectrogram::hzToMel(hz)), hz, hz * 1e-5 + 1e-4);

  NeMoMelSpectrogram mel;
  const auto& window = mel.hannWindow();
  ASSERT_EQ(window.size(), 400u);
  EXPECT_FLOAT_EQ(window[0], 0.0f);
  EXPECT_NEAR(window[399], 0.0f, 1e-6);
  EXPECT_NEAR(window[199], window[200], 1e-6);
  EXPECT_TRUE(NeMoMelSpectrogram::makeHannWindow(0, true).empty());
  const auto periodic = NeMoMelSpectrogram::makeHannWindow(4, true);
  EXPECT_NEAR(periodic[1], 0.5f, 1e-6);
  EXPECT_NEAR(periodic[2], 1.0f, 1e-6);

  const auto& bank = mel.melFilterbank();
  ASSERT_EQ(bank.size(), 128u);
  ASSERT_EQ(mel.melFilterbankFlat().size(), 128u * 257u);
  EXPECT_EQ(mel.melFilterbankFlat()[5 * 257 + 9], bank[5][9]);
  // Band 0 starts at 0 Hz: bin 0 sits on its lower edge, bin 1 (31.25 Hz) inside it.
  EXPECT_EQ(bank[0][0], 0.0f);
  EXPECT_GT(bank[0][1], 0.0f);
  // Band 127 ends at 8000 Hz: its last bins lie inside, nothing reaches past it.
  EXPECT_GT(bank[127][255], 0.0f);
  EXPECT_NEAR(bank[127][256], 0.0f, 1e-6);
}

TEST(NeMoMelSpectrogramTest, PowerSpectrumAndFilterbankTakeWhatTheyAreGiven) {
  NeMoMelSpectrogram mel;
  std::vector<float> impulse(600, 0.0f);
  impulse[0] = 2.0f;
  impulse[550] = 100.0f;  // beyond 512: not transformed
  const auto power = mel.powerSpectrum(impulse);
  ASSERT_EQ(power.size(), 257u);
  for (const float p : power) ASSERT_FLOAT_EQ(p, 4.0f);

  const std::vector<float> shortPower(3, 1.0f);
  const auto energies = mel.applyMelFilterbank(shortPower);
  ASSERT_EQ(energies.size(), 128u);
  EXPECT_FLOAT_EQ(energies[0],
                  mel.melFilterbank()[0][0] + mel.melFilterbank()[0][1] + mel.melFilterbank()[0][2]);
  EXPECT_EQ(energies[127], 0.0f);
}

}  // namespace
}  // namespace vocalframe::eou
