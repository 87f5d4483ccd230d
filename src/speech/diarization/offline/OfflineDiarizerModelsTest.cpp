#include "speech/diarization/offline/OfflineDiarizerModels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/foundation/NumPyFileError.h"
#include "speech/testing/CapturedPackageLog.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Files.h"
#include "speech/testing/PLDAArrays.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::OfflineDiarizer;
constexpr const char* kRemote = "onnx-community/pyannote-segmentation-3.0";
constexpr const char* kPldaRemote = "FinDIT-Studio/dia-models";
constexpr auto kFloat = foundation::TensorElementType::float32;

class OfflineDiarizerModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    root = tavrin::testsupport::processSandbox() /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    addSegmentation({"x", kFloat, {-1, 1, -1}});
    runtime.addModel(root / "wespeaker-voxceleb-resnet34-LM" / Names::embeddingFile,
                     {{{"feats", kFloat, {-1, -1, 80}}}, {{"embs", kFloat, {-1, 256}}}, [](auto, auto) {}});
    hub.addFile(kRemote, std::string("onnx/") + Names::segmentationFile, "graph");
    hub.addFile("Wespeaker/wespeaker-voxceleb-resnet34-LM", Names::embeddingFile, "graph");
  }

  void addSegmentation(const foundation::TensorDescription& input) {
    runtime.addModel(root / "pyannote-segmentation-3.0" / Names::segmentationFile,
                     {{input}, {{"logits", kFloat, {-1, -1, 7}}}, [](auto, auto) {}});
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  std::size_t pldaRequests() const {
    const auto requests = hub.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
      return request.url.find(kPldaRemote) != std::string::npos;
    }));
  }

  // The public copy as it is laid out: the two archives in its "plda/" folder, beside
  // other folders of the pipeline's pieces.
  void servePlda(const PLDAParameters& parameters) {
    hub.addFile(kPldaRemote, "plda/xvec_transform.npz", testing::pldaTransformArchive(parameters));
    hub.addFile(kPldaRemote, "plda/plda.npz", testing::pldaModelArchive(parameters));
    hub.addFile(kPldaRemote, "README.md", "mirror");
    hub.addFile(kPldaRemote, "segmentation/pytorch_model.bin", "weights");
  }

  testing::CapturedPackageLog log;
  fs::path root;
  foundation::FakeModelRuntime runtime;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub};
};

TEST_F(OfflineDiarizerModelsTest, LoadDownloadsTheGraphsAndThePldaArrays) {
  servePlda(testing::pairSumPlda(4.0));
  const OfflineDiarizerModels models = OfflineDiarizerModels::load(root, {runtime, downloads});
  EXPECT_TRUE(models.segmentationModel && models.embeddingModel);
  ASSERT_TRUE(models.plda);
  EXPECT_THAT(models.plda->psi(), ::testing::AllOf(::testing::SizeIs(128), ::testing::Each(4.0)));
  EXPECT_GE(models.compilationDuration, 0.0);
  EXPECT_TRUE(fs::exists(root / "pyannote-segmentation-3.0" / Names::segmentationFile));
  EXPECT_TRUE(fs::exists(root / "wespeaker-voxceleb-resnet34-LM" / Names::embeddingFile));
  EXPECT_EQ(testing::contentsOf(root / "speaker-diarization-plda"),
            (std::map<std::string, std::string>{
                {"plda.npz", testing::pldaModelArchive(testing::pairSumPlda(4.0))},
                {"xvec_transform.npz", testing::pldaTransformArchive(testing::pairSumPlda(4.0))}}));
  EXPECT_THAT(log.messages(),
              ::testing::Contains(::testing::StartsWith("Offline diarization models ready (compile: ")));
}

TEST_F(OfflineDiarizerModelsTest, ASegmentationGraphOfAnotherContractIsNamedWithItsFile) {
  testing::writePldaArchives(root / "speaker-diarization-plda", testing::pairSumPlda());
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

TEST_F(OfflineDiarizerModelsTest, ArraysPlacedByHandNeedNoDownload) {
  testing::writePldaArchives(root / "speaker-diarization-plda", testing::pairSumPlda(2.0));
  EXPECT_EQ(OfflineDiarizerModels::loadPlda(root, downloads).psi().front(), 2.0);
  EXPECT_EQ(pldaRequests(), 0u);
}

TEST_F(OfflineDiarizerModelsTest, UnusableArchivesNameTheFileAndTheFault) {
  const fs::path folder = root / "speaker-diarization-plda";
  PLDAParameters shortPsi = testing::pairSumPlda(), negativePsi = shortPsi;
  shortPsi.psi.pop_back();
  negativePsi.psi[3] = -1;
  struct Case {
    const char* name;
    std::string transform, model;
    std::string message;  // after the folder
  };
  const std::string goodTransform = testing::pldaTransformArchive(testing::pairSumPlda());
  const std::string goodModel = testing::pldaModelArchive(testing::pairSumPlda());
  const Case cases[] = {
      {"psi of 127 values", goodTransform, testing::pldaModelArchive(shortPsi),
       "/plda.npz lacks an expected array: array 'psi' has shape (127,), expected (128,)"},
      {"no lda",
       testing::zip({{"mean1.npy", testing::npyF8("(256,)", std::vector<double>(256))},
                     {"mean2.npy", testing::npyF8("(128,)", std::vector<double>(128))}}),
       goodModel, "/xvec_transform.npz lacks an expected array: no array 'lda'"},
      {"not an archive", goodTransform, "this text is not a zip archive",
       "/plda.npz is not a readable .npz archive: no zip end-of-directory record"},
  };
  // The hub has no copy to fetch again: the fault of the files is what the user reads, and
  // the folder stays as it was.
  for (const Case& c : cases) {
    testing::writeWholeFile(folder / "xvec_transform.npz", c.transform);
    testing::writeWholeFile(folder / "plda.npz", c.model);
    const auto before = testing::contentsOf(root);
    const auto requestsBefore = pldaRequests();
    try {
      OfflineDiarizerModels::loadPlda(root, downloads);
      ADD_FAILURE() << c.name;
    } catch (const foundation::NumPyFileException& error) {
      EXPECT_EQ(error.what(), folder.string() + c.message) << c.name;
    }
    EXPECT_EQ(testing::contentsOf(root), before) << c.name;
    EXPECT_EQ(pldaRequests() - requestsBefore, 1u) << c.name;  // one listing, answered "not found"
  }
  const auto requestsBefore = pldaRequests();
  testing::writePldaArchives(folder, negativePsi);
  try {
    OfflineDiarizerModels::loadPlda(root, downloads);
    ADD_FAILURE() << "negative psi";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.what(),
              std::string("Invalid configuration: PLDA psi values must be positive and finite"));
  }
  EXPECT_EQ(pldaRequests(), requestsBefore);  // values that read are the publisher's: nothing is fetched
}

// A NaN in any array of either archive would make every feature NaN and so put every speaker
// on one; the arrays read, so they are the publisher's and nothing is fetched again.
TEST_F(OfflineDiarizerModelsTest, ANaNInAnyArrayIsRefusedAtLoad) {
  const fs::path folder = root / "speaker-diarization-plda";
  const struct Case {
    const char* array;
    std::vector<double> PLDAParameters::*values;
    std::string message;
  } cases[] = {
      {"mean1", &PLDAParameters::mean1, "PLDA array mean1 holds a NaN or an infinity"},
      {"mean2", &PLDAParameters::mean2, "PLDA array mean2 holds a NaN or an infinity"},
      {"lda", &PLDAParameters::lda, "PLDA array lda holds a NaN or an infinity"},
      {"mu", &PLDAParameters::mu, "PLDA array mu holds a NaN or an infinity"},
      {"tr", &PLDAParameters::tr, "PLDA array tr holds a NaN or an infinity"},
      {"psi", &PLDAParameters::psi, "PLDA psi values must be positive and finite"},
  };
  for (const Case& c : cases) {
    PLDAParameters parameters = testing::pairSumPlda();
    (parameters.*c.values)[7] = std::numeric_limits<double>::quiet_NaN();
    testing::writePldaArchives(folder, parameters);
    const auto requestsBefore = pldaRequests();
    try {
      OfflineDiarizerModels::loadPlda(root, downloads);
      ADD_FAILURE() << c.array;
    } catch (const OfflineDiarizationException& error) {
      EXPECT_EQ(error.code(), OfflineDiarizationError::invalidConfiguration) << c.array;
      EXPECT_EQ(error.what(), "Invalid configuration: " + c.message) << c.array;
    }
    EXPECT_EQ(pldaRequests(), requestsBefore) << c.array;
  }
}

// A damaged archive (cut short, as an interrupted copy leaves it) is fetched again once
// from the repository's "plda/" folder, and the damaged copy does not stay behind.
TEST_F(OfflineDiarizerModelsTest, AnArchiveThatDoesNotReadIsFetchedAgainOnce) {
  servePlda(testing::pairSumPlda(3.0));
  const fs::path folder = root / "speaker-diarization-plda";
  testing::writePldaArchives(folder, testing::pairSumPlda(3.0));
  const std::string whole = testing::readWholeFile(folder / "plda.npz");
  testing::writeWholeFile(folder / "plda.npz", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(OfflineDiarizerModels::loadPlda(root, downloads).psi().front(), 3.0);
  EXPECT_EQ(testing::readWholeFile(folder / "plda.npz"), whole);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kPldaRemote, "plda/plda.npz")), 1u);
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_EQ(entry.path().filename(), "speaker-diarization-plda") << "left behind: " << entry.path();
  EXPECT_THAT(log.messages(), ::testing::Contains(::testing::StartsWith(
                                  "Load failed with recoverable cache issue: " +
                                  (folder / "plda.npz").string() + " is not a readable .npz archive")));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
