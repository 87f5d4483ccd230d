#include "speech/diarization/offline/PLDATransform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/CapturedPackageLog.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::TensorElementType;

// A PLDA model whose features are the first 128 values of each embedding.
class PLDATransformTest : public ::testing::Test {
 protected:
  std::shared_ptr<foundation::MLModel> model(const char* output = "rho", int rhoWidth = 128) {
    const std::string file = std::string("plda-") + output + std::to_string(rhoWidth) + ".onnx";
    runtime.addModel(file,
                     {{{"embeddings", TensorElementType::float32, {-1, 256}}},
                      {{output, TensorElementType::float32, {-1, rhoWidth}}},
                      [this, rhoWidth](auto in, auto out) {
                        const std::int64_t rows = in[0].shape[0];
                        batches.push_back(rows);
                        if (failWarmUp && rows == 1) throw std::runtime_error("warm-up refused");
                        *out[0].allocated = foundation::allocateTensor(out[0].elementType, {rows, rhoWidth});
                        const auto* e = static_cast<const float*>(in[0].data);
                        for (std::int64_t r = 0; r < rows; ++r)
                          for (int j = 0; j < rhoWidth; ++j)
                            out[0].allocated->template as<float>()[r * rhoWidth + j] = e[r * 256 + j];
                      }});
    return std::make_shared<foundation::MLModel>(runtime.loadModel(file, {}));
  }

  static std::vector<std::vector<float>> embeddings(std::size_t count) {
    std::vector<std::vector<float>> rows;
    for (std::size_t i = 0; i < count; ++i) rows.emplace_back(256, static_cast<float>(i));
    return rows;
  }

  testing::CapturedPackageLog log;
  foundation::FakeModelRuntime runtime;
  std::vector<std::int64_t> batches;
  bool failWarmUp = false;
};

TEST_F(PLDATransformTest, BatchesOfThirtyTwoAfterOneWarmUpKeepTheOrder) {
  const PLDATransform transform(model(), {1.0, 2.0});
  const auto rows = transform.transform(embeddings(70));
  EXPECT_THAT(batches, ::testing::ElementsAre(1, 32, 32, 6));
  ASSERT_EQ(rows.size(), 70u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 128u);
    EXPECT_EQ(rows[i][0], static_cast<double>(i));
  }
  EXPECT_THAT(transform.psi(), ::testing::ElementsAre(1.0, 2.0));
  batches.clear();
  EXPECT_TRUE(transform.transform({}).empty());
  EXPECT_TRUE(batches.empty()) << "no prediction for no embeddings";
  EXPECT_EQ(transform.transformSingle(std::vector<float>(256, 3.0f)).size(), 128u);
}

TEST_F(PLDATransformTest, FailuresAndTheirMessages) {
  struct Case {
    const char* name;
    std::function<void()> call;
    OfflineDiarizationError error;
    std::string message;
  };
  auto wrongLength = embeddings(3);
  wrongLength[1].resize(255);
  const PLDATransform good(model(), {});
  const PLDATransform noRho(model("features"), {});
  const PLDATransform shortRho(model("rho", 64), {});
  const Case cases[] = {
      {"list", [&] { good.transform(wrongLength); }, OfflineDiarizationError::invalidConfiguration,
       "Invalid configuration: Expected 256-dim embeddings, got 255"},
      {"single", [&] { good.transformSingle(std::vector<float>(192)); },
       OfflineDiarizationError::invalidConfiguration,
       "Invalid configuration: Expected 256-dim embedding, got 192"},
      {"no rho", [&] { noRho.transform(embeddings(2)); }, OfflineDiarizationError::processingFailed,
       "Processing failed: PldaRho model did not produce rho output"},
      {"short rho", [&] { shortRho.transform(embeddings(2)); }, OfflineDiarizationError::processingFailed,
       "Processing failed: Model output rho holds 128 values, expected 256"},
  };
  for (const Case& c : cases) {
    batches.clear();
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const OfflineDiarizationException& error) {
      EXPECT_EQ(error.code(), c.error) << c.name;
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST_F(PLDATransformTest, AFailedWarmUpIsOnlyLogged) {
  failWarmUp = true;
  const PLDATransform transform(model(), {});
  EXPECT_EQ(transform.transform(embeddings(3)).size(), 3u);
  EXPECT_THAT(log.messages(),
              ::testing::Contains(::testing::StartsWith("PLDA warmup skipped due to error: ")));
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
