#include "speech/synthesis/PocketTtsModelStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisModels.h"
#include "speech/testing/FakeSynthesisRepository.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
constexpr const char* kRepo = "KevinAHM/pocket-tts-onnx";

// The suite's pristine repository is written once and copied for each test.
class ModelStoreTest : public ::testing::Test {
 protected:
  static fs::path pristine() { return fs::path(std::getenv("HOME")) / "store-pristine"; }

  static void SetUpTestSuite() {
    fs::remove_all(pristine());
    testing::writeFakeSynthesisRepository(pristine());
  }

  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    fs::remove_all(cache);
    fs::create_directories(repository.parent_path());
    fs::copy(pristine(), repository, fs::copy_options::recursive);
  }

  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  // The hub serves the pristine repository.
  void publish() {
    for (const auto& entry : fs::recursive_directory_iterator(pristine())) {
      if (entry.is_regular_file())
        hub.addFile(kRepo, entry.path().lexically_relative(pristine()).string(),
                    testing::readWholeFile(entry.path()));
    }
  }

  const fs::path cache = fs::path(std::getenv("HOME")) / "store-cache";
  const fs::path repository = cache / "Models" / "pocket-tts";
  foundation::FakeModelRuntime runtime;
  testing::FakeSynthesisModels fakes{runtime, repository};
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  PocketTtsModelStore store{{runtime, downloads}, cache};
};

TEST_F(ModelStoreTest, LoadsACachedRepositoryWithoutTheNetworkAndKeepsVoicesByTheirName) {
  EXPECT_THROW(store.voiceData("alba"), PocketTTSException);
  store.loadIfNeeded();
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_EQ(store.repositoryDirectory(), repository);
  EXPECT_NE(store.constants()->tokenizer, nullptr);
  const auto alba = store.voiceData("alba");
  fs::remove(repository / "voices" / "alba.bin");
  EXPECT_EQ(store.voiceData("alba"), alba);                                     // read once
  EXPECT_THROW(store.voiceData("a-lba"), PocketTtsConstantsLoader::LoadError);  // its own entry
  store.loadIfNeeded();
  EXPECT_EQ(runtime.loadCount(), 4);
}

TEST_F(ModelStoreTest, AnAccessorNamesWhatIsNotLoaded) {
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {[&] { store.textConditioner(); }, "PocketTTS text_conditioner model not loaded"},
      {[&] { store.flowLmMain(); }, "PocketTTS flow_lm_main model not loaded"},
      {[&] { store.flowLmFlow(); }, "PocketTTS flow_lm_flow model not loaded"},
      {[&] { store.mimiDecoder(); }, "PocketTTS mimi_decoder model not loaded"},
      {[&] { store.constants(); }, "PocketTTS constants not loaded"},
      {[&] { store.repositoryDirectory(); }, "PocketTTS repository not loaded"},
      {[&] { store.voiceData("alba"); }, "PocketTTS repository not loaded"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.code(), PocketTTSError::modelNotFound);
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST_F(ModelStoreTest, APresentButDamagedRepositoryIsRepairedOnce) {
  publish();
  testing::writeWholeFile(repository / "tokenizer.model", "damaged");
  store.loadIfNeeded();
  EXPECT_EQ(store.constants()->tokenizer->pieces().size(), 96U);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "tokenizer.model")), 1U);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "onnx/flow_lm_main.onnx")), 0U);
}

TEST_F(ModelStoreTest, AFailedConstantsReadIsRetriedByTheNextLoad) {
  // The hub has nothing, so the repair fails too.
  const fs::path tokenizer = repository / "tokenizer.model";
  const std::string content = testing::readWholeFile(tokenizer);
  testing::writeWholeFile(tokenizer, "damaged");
  EXPECT_ANY_THROW(store.loadIfNeeded());
  EXPECT_NO_THROW(store.textConditioner());
  EXPECT_THROW(store.constants(), PocketTTSException);
  testing::writeWholeFile(tokenizer, content);
  store.loadIfNeeded();
  EXPECT_EQ(store.constants()->tokenizer->pieces().size(), 96U);
  EXPECT_EQ(runtime.loadCount(), 4);  // the models were not loaded again
}

TEST_F(ModelStoreTest, AMissingRuntimeIsNotACacheFault) {
  runtime.setRuntimeUnavailable(true);
  try {
    store.loadIfNeeded();
    ADD_FAILURE() << "loaded";
  } catch (const foundation::ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), foundation::ModelRuntimeError::runtimeUnavailable);
  }
  EXPECT_TRUE(hub.requests().empty());
}

class EncoderDownloadTest : public ModelStoreTest {
 protected:
  void SetUp() override {
    ModelStoreTest::SetUp();
    runtime.addModel(encoder, testing::fakeMimiEncoder(sampleCounts));
  }

  const fs::path encoder = repository / "onnx" / "mimi_encoder.onnx";
  std::shared_ptr<std::vector<int64_t>> sampleCounts = std::make_shared<std::vector<int64_t>>();
};

TEST_F(EncoderDownloadTest, FetchesTheEncoderOnFirstUseAndClonesWithIt) {
  hub.addFile(kRepo, "onnx/mimi_encoder.onnx", "graph");
  EXPECT_FALSE(store.isMimiEncoderCached());
  EXPECT_THROW(store.mimiEncoder(), PocketTTSException);
  store.loadMimiEncoderIfNeeded();
  EXPECT_TRUE(store.isMimiEncoderCached());
  EXPECT_EQ(testing::readWholeFile(encoder), "graph");
  // The repository folder is known now, so stock voices can be read without a main load.
  EXPECT_EQ(store.voiceData("alba")->promptLength, 125);
  EXPECT_EQ(store.encodeVoiceSamples(std::vector<float>(24000)).promptLength, 13);
  EXPECT_EQ(sampleCounts->back(), 24960);
  // A second store finds it cached.
  PocketTtsModelStore second{{runtime, downloads}, cache};
  const std::size_t requests = hub.requests().size();
  second.loadMimiEncoderIfNeeded();
  EXPECT_EQ(hub.requests().size(), requests);
}

TEST_F(EncoderDownloadTest, AnEncoderTheHubDoesNotServeSaysWhereToPlaceIt) {
  hub.addFile(kRepo, "onnx/flow_lm_main.onnx", "");
  try {
    store.loadMimiEncoderIfNeeded();
    ADD_FAILURE() << "loaded";
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), PocketTTSError::downloadFailed);
    EXPECT_TRUE(
        error.message().starts_with("Voice cloning needs onnx/mimi_encoder.onnx, which the model hub "
                                    "did not serve"))
        << error.message();
    EXPECT_TRUE(error.message().ends_with("place the file in " + (repository / "onnx").string()))
        << error.message();
  }
  EXPECT_FALSE(store.isMimiEncoderCached());
}

}  // namespace
}  // namespace vocalframe::synthesis
