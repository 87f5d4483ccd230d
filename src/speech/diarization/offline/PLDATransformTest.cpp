#include "speech/diarization/offline/PLDATransform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/testing/PLDAArrays.h"

namespace vocalframe::diarization::offline {
namespace {

using ::testing::ElementsAre;

// Pair sums, no means, an identity whitening and variances 1 ... 128 in feature order.
PLDAParameters risingVariances() {
  PLDAParameters parameters = testing::pairSumPlda();
  for (std::size_t j = 0; j < 128; ++j) parameters.psi[j] = static_cast<double>(j + 1);
  return parameters;
}

TEST(PLDATransformTest, NormalisesReducesAndOrdersFeaturesByVariance) {
  const PLDATransform transform(risingVariances());
  ASSERT_EQ(transform.psi().size(), 128u);
  EXPECT_EQ(transform.psi().front(), 128);
  EXPECT_EQ(transform.psi().back(), 1);
  EXPECT_TRUE(std::is_sorted(transform.psi().rbegin(), transform.psi().rend()));

  // (3, 0, 4) scaled to length 16, reduced to the pair sums (9.6, 12.8), scaled
  // to length √128; the two features of the smallest variances come last.
  std::vector<float> embedding(256, 0.0f);
  embedding[0] = 3;
  embedding[2] = 4;
  const auto rows = transform.transform({embedding, std::vector<float>(256, 0.0f)});
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 128u);
  const double root = std::sqrt(128.0);
  EXPECT_NEAR(rows[0][127], 0.6 * root, 1e-12);
  EXPECT_NEAR(rows[0][126], 0.8 * root, 1e-12);
  for (std::size_t k = 0; k < 126; ++k) EXPECT_EQ(rows[0][k], 0) << k;
  // An embedding equal to the mean has no direction: its features are zero, not NaN.
  EXPECT_THAT(rows[1], ::testing::Each(0.0));
  EXPECT_EQ(transform.transformSingle(embedding), rows[0]);
  EXPECT_TRUE(transform.transform({}).empty());
}

TEST(PLDATransformTest, MeansAndWhiteningApply) {
  PLDAParameters parameters = testing::pairSumPlda();
  parameters.mean1.assign(256, 0.25);
  parameters.mean2[0] = 1;
  parameters.mu[1] = 0.5;
  // Feature 0 reads the second reduced value twice, feature 1 the first.
  std::fill(parameters.tr.begin(), parameters.tr.end(), 0.0);
  parameters.tr[0 * 128 + 1] = 2;
  parameters.tr[1 * 128 + 0] = 1;
  parameters.psi[0] = 20;
  std::vector<float> embedding(256, 0.25f);
  embedding[0] += 1;
  // Centred (1, 0, ...) keeps length 16 → pair sum 16 → minus mean2 gives 15 → length √128.
  const auto features = PLDATransform(parameters).transformSingle(embedding);
  EXPECT_NEAR(features[0], 2 * (0 - 0.5), 1e-12);
  EXPECT_NEAR(features[1], std::sqrt(128.0), 1e-12);
}

TEST(PLDATransformTest, FailuresAndTheirMessages) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const PLDATransform good(testing::pairSumPlda());
  std::vector<std::vector<float>> wrongLength(3, std::vector<float>(256));
  wrongLength[1].resize(255);
  PLDAParameters shortLda = testing::pairSumPlda(), zeroPsi = shortLda, nanPsi = shortLda;
  shortLda.lda.pop_back();
  zeroPsi.psi[5] = 0;
  nanPsi.psi[0] = std::nan("");
  const Case cases[] = {
      {"list", [&] { good.transform(wrongLength); }, "Expected 256-dim embeddings, got 255"},
      {"single", [&] { good.transformSingle(std::vector<float>(192)); },
       "Expected 256-dim embedding, got 192"},
      {"short lda", [&] { PLDATransform{shortLda}; }, "PLDA array lda holds 32767 values, expected 32768"},
      {"zero psi", [&] { PLDATransform{zeroPsi}; }, "PLDA psi values must be positive and finite"},
      {"NaN psi", [&] { PLDATransform{nanPsi}; }, "PLDA psi values must be positive and finite"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const OfflineDiarizationException& error) {
      EXPECT_EQ(error.code(), OfflineDiarizationError::invalidConfiguration) << c.name;
      EXPECT_EQ(error.what(), "Invalid configuration: " + c.message);
    }
  }
}

TEST(PLDATransformSimilarityTest, CosineOfFeatureVectors) {
  const std::vector<double> a(128, 0.5), zero(128, 0.0);
  std::vector<double> b(128, 0.0);
  b[0] = 1;
  EXPECT_NEAR(PLDATransform::similarity(a, a), 1.0, 1e-12);
  EXPECT_EQ(PLDATransform::similarity(a, zero), 0.0);
  EXPECT_NEAR(PLDATransform::similarity(a, b), 0.5 / (0.5 * std::sqrt(128.0)), 1e-12);
  EXPECT_EQ(PLDATransform::similarity(std::vector<double>(127, 1.0), std::vector<double>(127, 1.0)), 0.0);
}

}  // namespace
}  // namespace vocalframe::diarization::offline
