#include "speech/synthesis/PocketTtsModelStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisRepository.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
constexpr const char* kRepo = "Quietwater/pocket-tts-onnx";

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
  EXPECT_EQ(store.constants()->bosEmbedding.size(), 32U);
  const auto alba = store.voiceData("alba");
  fs::remove(repository / "constants_bin" / "alba_audio_prompt.bin");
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
      {[&] { store.condStep(); }, "PocketTTS cond_step model not loaded"},
      {[&] { store.flowlmStep(); }, "PocketTTS flowlm_step model not loaded"},
      {[&] { store.flowDecoder(); }, "PocketTTS flow_decoder model not loaded"},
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
  fs::remove(repository / "constants_bin" / "tokenizer.model");
  testing::writeWholeFile(repository / "constants_bin" / "bos_emb.bin", "short");
  store.loadIfNeeded();
  EXPECT_EQ(store.constants()->bosEmbedding.size(), 32U);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "constants_bin/tokenizer.model")), 1U);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "constants_bin/bos_emb.bin")), 1U);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "constants_bin/text_embed_table.bin")), 0U);
}

TEST_F(ModelStoreTest, AFailedConstantsReadIsRetriedByTheNextLoad) {
  // The hub has nothing, so the repair fails too.
  const fs::path tokenizer = repository / "constants_bin" / "tokenizer.model";
  const std::string content = testing::readWholeFile(tokenizer);
  fs::remove(tokenizer);
  EXPECT_ANY_THROW(store.loadIfNeeded());
  EXPECT_NO_THROW(store.condStep());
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

}  // namespace
}  // namespace vocalframe::synthesis
