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

class EncoderDownloadTest : public ModelStoreTest {
 protected:
  void SetUp() override {
    ModelStoreTest::SetUp();
    runtime.addModel(encoderFolder / "mimi_encoder.onnx", testing::fakeMimiEncoder(sampleCounts));
    hub.addFile(kRepo, "mimi_encoder/mimi_encoder.onnx", "graph");
    hub.addFile(kRepo, "mimi_encoder/weights/part/data.bin", "weights");
    hub.addFile(kRepo, "mimi_encoder/empty.txt", "");
  }
  void TearDown() override {
    ::unsetenv("HF_TOKEN");
    ModelStoreTest::TearDown();
  }

  foundation::HuggingFaceDownloadError downloadError() {
    try {
      store.loadMimiEncoderIfNeeded();
    } catch (const foundation::HuggingFaceDownloadException& error) {
      return error.code();
    }
    ADD_FAILURE() << "downloaded";
    return foundation::HuggingFaceDownloadError::downloadFailed;
  }

  const fs::path encoderFolder = repository / "mimi_encoder";
  const fs::path staging = repository / ".mimi_encoder.staging";
  std::shared_ptr<std::vector<int64_t>> sampleCounts = std::make_shared<std::vector<int64_t>>();
};

TEST_F(EncoderDownloadTest, FetchesTheEncoderFolderFileByFileAndClonesWithIt) {
  ::setenv("HF_TOKEN", "secret", 1);
  EXPECT_FALSE(store.isMimiEncoderCached());
  EXPECT_THROW(store.mimiEncoder(), PocketTTSException);
  store.loadMimiEncoderIfNeeded();
  EXPECT_TRUE(store.isMimiEncoderCached());
  EXPECT_EQ(testing::readWholeFile(encoderFolder / "weights" / "part" / "data.bin"), "weights");
  EXPECT_TRUE(fs::is_regular_file(encoderFolder / "empty.txt"));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "mimi_encoder/empty.txt")), 0U);
  for (const auto& request : hub.requests()) {
    const bool listing = request.url.find("/api/models/") != std::string::npos;
    const bool authorized = std::any_of(request.headers.begin(), request.headers.end(),
                                        [](const auto& header) { return header.first == "Authorization"; });
    EXPECT_EQ(authorized, listing) << request.url;
  }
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

TEST_F(EncoderDownloadTest, AnInterruptedFetchStaysStagedAndResumes) {
  const std::string graph = hub.fileURL(kRepo, "mimi_encoder/mimi_encoder.onnx");
  hub.script(graph, std::vector<testing::FakeModelHub::Answer>(4, testing::FakeModelHub::Answer::dropped()));
  EXPECT_ANY_THROW(store.loadMimiEncoderIfNeeded());
  EXPECT_FALSE(fs::exists(encoderFolder));
  EXPECT_FALSE(store.isMimiEncoderCached());
  EXPECT_TRUE(fs::exists(staging / ".partial" / "mimi_encoder" / "weights" / "part" / "data.bin"))
      << "what arrived waits for the rest";
  store.loadMimiEncoderIfNeeded();
  EXPECT_TRUE(fs::exists(encoderFolder / "mimi_encoder.onnx"));
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRepo, "mimi_encoder/weights/part/data.bin")), 1U);
}

TEST_F(EncoderDownloadTest, HostileOrEmptyListingsAreRefused) {
  struct Case {
    std::string name;
    tavrin::foundation::Json entry;
    foundation::HuggingFaceDownloadError error;
  };
  const Case cases[] = {
      {"parent segment",
       {{"path", "mimi_encoder/../escape.onnx"}, {"type", "file"}, {"size", 3}},
       foundation::HuggingFaceDownloadError::unsafePath},
      {"empty segment",
       {{"path", "mimi_encoder//x.onnx"}, {"type", "file"}, {"size", 3}},
       foundation::HuggingFaceDownloadError::unsafePath},
      {"size-less file",
       {{"path", "mimi_encoder/nosize.bin"}, {"type", "file"}},
       foundation::HuggingFaceDownloadError::invalidFileSize},
  };
  for (const Case& c : cases) {
    SetUp();
    testing::FakeModelHub hostile;
    hostile.addFile(kRepo, "mimi_encoder/mimi_encoder.onnx", "graph");
    hostile.addListingEntry(kRepo, "mimi_encoder", c.entry);
    foundation::DownloadUtils hostileDownloads{hostile, [](auto) {}};
    PocketTtsModelStore hostileStore{{runtime, hostileDownloads}, cache};
    try {
      hostileStore.loadMimiEncoderIfNeeded();
      ADD_FAILURE() << c.name;
    } catch (const foundation::HuggingFaceDownloadException& error) {
      EXPECT_EQ(error.code(), c.error) << c.name;
    }
    EXPECT_FALSE(fs::exists(encoderFolder)) << c.name;
    EXPECT_FALSE(fs::exists(repository / "escape.onnx")) << c.name;
  }
  // Entries outside the listed folder, and the folder listing itself, are passed over.
  SetUp();
  testing::FakeModelHub outside;
  outside.addFile(kRepo, "constants_bin/other", "x");
  outside.addListingEntry(kRepo, "mimi_encoder", {{"path", "/etc/passwd"}, {"type", "file"}, {"size", 3}});
  outside.addListingEntry(kRepo, "mimi_encoder",
                          {{"path", "constants_bin/x"}, {"type", "file"}, {"size", 3}});
  outside.addListingEntry(kRepo, "mimi_encoder", {{"path", "mimi_encoder"}, {"type", "directory"}});
  foundation::DownloadUtils outsideDownloads{outside, [](auto) {}};
  PocketTtsModelStore emptyStore{{runtime, outsideDownloads}, cache};
  try {
    emptyStore.loadMimiEncoderIfNeeded();
    ADD_FAILURE() << "an empty listing was accepted";
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), PocketTTSError::downloadFailed);
    EXPECT_EQ(error.message(), "Failed to download Mimi encoder model");
  }
  EXPECT_EQ(outside.requests().size(), 1U);
  EXPECT_FALSE(fs::exists(encoderFolder));
}

TEST_F(EncoderDownloadTest, EndlessListingsStopAtTheDepthLimit) {
  std::string folder = "mimi_encoder";
  for (int depth = 0; depth < 40; ++depth) {
    hub.addListingEntry(kRepo, folder, {{"path", folder + "/d"}, {"type", "directory"}});
    folder += "/d";
  }
  EXPECT_EQ(downloadError(), foundation::HuggingFaceDownloadError::invalidResponse);
  EXPECT_LE(hub.requests().size(), 40U);
  EXPECT_FALSE(fs::exists(encoderFolder));
}

}  // namespace
}  // namespace vocalframe::synthesis
