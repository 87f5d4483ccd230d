#include "speech/diarization/offline/OfflineDiarizerModels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/Base64.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/CapturedPackageLog.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Files.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::OfflineDiarizer;
constexpr const char* kRemote = "onnx-community/pyannote-segmentation-3.0";
constexpr auto kFloat = foundation::TensorElementType::float32;

std::string floatBytes(std::size_t count, std::size_t extraBytes = 0) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    const float value = 0.5f + static_cast<float>(i);
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
  }
  return bytes + std::string(extraBytes, '\x01');
}

std::string parametersFile(const std::string& bytes) {
  return R"({"tensors":{"psi":{"shape":[128],"data_base64":")" + tavrin::foundation::base64Encode(bytes) +
         R"("}}})";
}

class OfflineDiarizerModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    root = tavrin::testsupport::processSandbox() /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    addSegmentation({"x", kFloat, {-1, 1, -1}});
    runtime.addModel(root / "pyannote-segmentation-3.0" / Names::pldaRhoFile, {{}, {}, [](auto, auto) {}});
    runtime.addModel(root / "wespeaker-voxceleb-resnet34-LM" / Names::embeddingFile,
                     {{{"feats", kFloat, {-1, -1, 80}}}, {{"embs", kFloat, {-1, 256}}}, [](auto, auto) {}});
    for (const char* file : {Names::segmentationFile, Names::pldaRhoFile})
      hub.addFile(kRemote, std::string("onnx/") + file, "graph");
    hub.addFile("Wespeaker/wespeaker-voxceleb-resnet34-LM", Names::embeddingFile, "graph");
  }

  void addSegmentation(const foundation::TensorDescription& input) {
    runtime.addModel(root / "pyannote-segmentation-3.0" / Names::segmentationFile,
                     {{input}, {{"logits", kFloat, {-1, -1, 7}}}, [](auto, auto) {}});
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  std::vector<double> psiFrom(const std::string& content, const fs::path& where = "plda-parameters.json") {
    testing::writeWholeFile(root / where, content);
    return OfflineDiarizerModels::loadPldaPsi(root);
  }

  testing::CapturedPackageLog log;
  fs::path root;
  foundation::FakeModelRuntime runtime;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub};
};

TEST_F(OfflineDiarizerModelsTest, LoadDownloadsTheRepositoryAndReadsPsi) {
  testing::writeWholeFile(root / "plda-parameters.json", parametersFile(floatBytes(128)));
  const OfflineDiarizerModels models = OfflineDiarizerModels::load(root, {runtime, downloads});
  EXPECT_TRUE(models.segmentationModel && models.embeddingModel && models.pldaRhoModel);
  ASSERT_EQ(models.pldaPsi.size(), 128u);
  EXPECT_EQ(models.pldaPsi[3], 3.5);
  EXPECT_GE(models.compilationDuration, 0.0);
  EXPECT_TRUE(fs::exists(root / "pyannote-segmentation-3.0" / Names::segmentationFile));
  EXPECT_TRUE(fs::exists(root / "wespeaker-voxceleb-resnet34-LM" / Names::embeddingFile));
  EXPECT_THAT(log.messages(),
              ::testing::Contains(::testing::StartsWith("Offline diarization models ready (compile: ")));
}

TEST_F(OfflineDiarizerModelsTest, ASegmentationGraphOfAnotherContractIsNamedWithItsFile) {
  testing::writeWholeFile(root / "plda-parameters.json", parametersFile(floatBytes(128)));
  addSegmentation({"audio", kFloat, {-1, 1, 160000}});
  try {
    OfflineDiarizerModels::load(root, {runtime, downloads});
    ADD_FAILURE() << "loaded";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.code(), OfflineDiarizationError::modelNotLoaded);
    EXPECT_EQ(error.what(),
              "Model not loaded: " + (root / "pyannote-segmentation-3.0" / "model.onnx").string() +
                  " has no input \"x\" or \"input_values\" (it has: audio)");
  }
}

TEST_F(OfflineDiarizerModelsTest, PsiLengthsFromTheDecodedBytes) {
  EXPECT_EQ(psiFrom(parametersFile(floatBytes(128))).size(), 128u);
  EXPECT_EQ(psiFrom(parametersFile(floatBytes(128, 2))).size(), 128u);
  // Line breaks inside the Base64 text are skipped.
  std::string wrapped = tavrin::foundation::base64Encode(floatBytes(2));
  wrapped.insert(4, "\n");
  EXPECT_THAT(psiFrom(R"({"tensors":{"psi":{"data_base64":")" + wrapped.substr(0, 4) + "\\n" +
                      wrapped.substr(5) + R"("}}})"),
              ::testing::ElementsAre(0.5, 1.5));
}

TEST_F(OfflineDiarizerModelsTest, TheFirstOfThreePlacesHoldingTheFileIsRead) {
  testing::writeWholeFile(root / "speaker-diarization-offline" / "plda-parameters.json",
                          parametersFile(floatBytes(3)));
  EXPECT_EQ(OfflineDiarizerModels::loadPldaPsi(root).size(), 3u);
  testing::writeWholeFile(root / "pyannote-segmentation-3.0" / "plda-parameters.json",
                          parametersFile(floatBytes(2)));
  EXPECT_EQ(OfflineDiarizerModels::loadPldaPsi(root).size(), 2u);
  testing::writeWholeFile(root / "plda-parameters.json", parametersFile(floatBytes(1)));
  EXPECT_EQ(OfflineDiarizerModels::loadPldaPsi(root).size(), 1u);
}

TEST_F(OfflineDiarizerModelsTest, UnusableParameterFiles) {
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {parametersFile(floatBytes(0, 3)), "Processing failed: PLDA psi tensor is empty"},
      {R"({"tensors":{"psi":{"data_base64":12}}})",
       "Processing failed: Failed to decode PLDA psi parameters"},
      {R"({"tensors":{"rho":{}}})", "Processing failed: Failed to decode PLDA psi parameters"},
      {R"([1, 2])", "Processing failed: Failed to decode PLDA psi parameters"},
      {R"({"tensors":{"psi":{"data_base64":"AAA"}}})",
       "Processing failed: Failed to decode PLDA psi parameters"},
  };
  for (const Case& c : cases) {
    try {
      psiFrom(c.content);
      ADD_FAILURE() << c.content;
    } catch (const OfflineDiarizationException& error) {
      EXPECT_EQ(error.what(), c.message) << c.content;
    }
  }
  fs::remove(root / "plda-parameters.json");
  try {
    OfflineDiarizerModels::loadPldaPsi(root);
    ADD_FAILURE() << "no file";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.what(), "Processing failed: PLDA parameters file not found in " + root.string());
  }
}

}  // namespace
}  // namespace vocalframe::diarization::offline
