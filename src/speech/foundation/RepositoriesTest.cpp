#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/CapturingLogSink.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/RepoListing.h"

namespace vocalframe::foundation {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(Repo, TableKeepsItsFolderConventionWithOnnxNames) {
  struct Case {
    Repo repo;
    std::string_view raw, remote, sub, folder;
  };
  const Case cases[] = {
      // Installed with the app, not downloaded.
      {Repo::vad, "silero-vad-onnx", "", "", "silero-vad-onnx"},
      {Repo::parakeetCtc110m, "parakeet-ctc-110m-onnx", "", "", "parakeet-ctc-110m-onnx"},
      {Repo::parakeet, "istupakov/parakeet-tdt-0.6b-v3-onnx", "istupakov/parakeet-tdt-0.6b-v3-onnx", "",
       "parakeet-tdt-0.6b-v3-onnx"},
      {Repo::parakeetV2, "istupakov/parakeet-tdt-0.6b-v2-onnx", "istupakov/parakeet-tdt-0.6b-v2-onnx", "",
       "parakeet-tdt-0.6b-v2-onnx"},
      {Repo::parakeetEou320, "talatapp/parakeet-realtime-eou-120m-onnx-split",
       "talatapp/parakeet-realtime-eou-120m-onnx-split", "", "parakeet-eou-streaming/320ms"},
      // No public repository serves it: no remote path at all.
      {Repo::parakeetEou160, "parakeet-realtime-eou-120m-onnx/160ms", "", "", "parakeet-eou-streaming/160ms"},
      {Repo::diarizer, "onnx-community/pyannote-segmentation-3.0/onnx",
       "onnx-community/pyannote-segmentation-3.0", "onnx", "pyannote-segmentation-3.0"},
      {Repo::speakerEmbedding, "Wespeaker/wespeaker-voxceleb-resnet34-LM",
       "Wespeaker/wespeaker-voxceleb-resnet34-LM", "", "wespeaker-voxceleb-resnet34-LM"},
      {Repo::kokoro, "kokoro-82m-onnx", "", "", "kokoro"},
      {Repo::sortformer, "altunenes/parakeet-rs", "altunenes/parakeet-rs", "", "sortformer"},
      // A release archive, unpacked by hand: no hub repository to download from.
      {Repo::qwen3Asr, "k2-fsa/sherpa-onnx/asr-models", "", "", "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25"},
      // The arrays lie in the public copy's "plda/" folder.
      {Repo::plda, "FinDIT-Studio/dia-models/plda", "FinDIT-Studio/dia-models", "plda",
       "speaker-diarization-plda"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rawValue(c.repo), c.raw);
    EXPECT_EQ(remotePath(c.repo), c.remote);
    EXPECT_EQ(subPath(c.repo).value_or(""), c.sub);
    EXPECT_EQ(folderName(c.repo), c.folder);
    EXPECT_EQ(repoFromRawValue(c.raw), c.repo);
  }
  EXPECT_EQ(name(Repo::parakeetEou320), "parakeet-realtime-eou-120m-onnx-split");
  EXPECT_EQ(name(Repo::parakeetEou160), "parakeet-realtime-eou-120m-onnx/160ms");
  for (Repo repo : allRepos) {
    const bool unpublished = repo == Repo::parakeetEou160 || repo == Repo::qwen3Asr || repo == Repo::kokoro ||
                             repo == Repo::vad || repo == Repo::parakeetCtc110m;
    EXPECT_EQ(isPubliclyServed(repo), !unpublished) << rawValue(repo);
  }
  for (Repo repo : allRepos) EXPECT_EQ(repoFromRawValue(rawValue(repo)), repo);
  for (std::string_view unknown :
       {"istupakov/Parakeet-TDT-0.6b-v3-onnx", "parakeet-realtime-eou-120m-onnx",
        "istupakov/parakeet-tdt-0.6b-v3", "talatapp/parakeet-realtime-eou-120m-onnx-split/320ms",
        "FinDIT-Studio/dia-models", ""}) {
    EXPECT_FALSE(repoFromRawValue(unknown).has_value()) << unknown;
  }
}

TEST(ModelNames, RequiredSetsPerRepository) {
  EXPECT_THAT(
      ModelNames::getRequiredModelNames(Repo::parakeet, std::nullopt),
      UnorderedElementsAre("Preprocessor.onnx", "Encoder.onnx", "Decoder.onnx", "JointDecision.onnx"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::diarizer, "offline"),
              UnorderedElementsAre("model.onnx"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::plda, std::nullopt),
              UnorderedElementsAre("xvec_transform.npz", "plda.npz"));
  for (const auto& variant : {std::optional<std::string>("Offline"), std::optional<std::string>()}) {
    EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::diarizer, variant),
                UnorderedElementsAre("model.onnx"));
  }
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::speakerEmbedding, std::nullopt),
              UnorderedElementsAre("voxceleb_resnet34_LM.onnx"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::parakeetEou320, std::nullopt),
              UnorderedElementsAre("streaming_encoder.int8.onnx", "decoder.int8.onnx",
                                   "joint_decision.int8.onnx", "vocab.json"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::kokoro, std::nullopt),
              UnorderedElementsAre("kokoro_21_5s.onnx", "kokoro_21_15s.onnx"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::qwen3Asr, std::nullopt),
              UnorderedElementsAre("conv_frontend.onnx", "encoder.int8.onnx", "decoder.int8.onnx",
                                   "tokenizer/vocab.json"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::pocketTts, std::nullopt),
              UnorderedElementsAre("onnx/text_conditioner.onnx", "onnx/flow_lm_main.onnx",
                                   "onnx/flow_lm_flow.onnx", "onnx/mimi_decoder.onnx", "tokenizer.model"));
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::pocketTts, "voice-cloning"),
              UnorderedElementsAre("onnx/mimi_encoder.onnx"));
}

// What the public repository of the recogniser holds, and what each precision takes of it:
// the int8 graphs unless full precision is asked for, never both, never the card.
TEST(ModelNames, ThePublishedRecogniserTakesOnlyTheFilesOfItsPrecision) {
  const std::vector<std::string> listed = {".gitattributes",
                                           "README.md",
                                           "config.json",
                                           "decoder_joint-model.int8.onnx",
                                           "decoder_joint-model.onnx",
                                           "encoder-model.int8.onnx",
                                           "encoder-model.onnx",
                                           "encoder-model.onnx.data",
                                           "nemo128.onnx",
                                           "vocab.txt",
                                           "export-notes.txt",
                                           "onnx/config.json",
                                           "onnx/vocab.txt",
                                           "tokenizer.json"};
  struct Case {
    const char* variant;
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {ModelNames::ASR::Published::int8Variant,
       {"config.json", "decoder_joint-model.int8.onnx", "encoder-model.int8.onnx", "nemo128.onnx",
        "vocab.txt"}},
      {ModelNames::ASR::Published::variant,
       {"config.json", "decoder_joint-model.onnx", "encoder-model.onnx", "encoder-model.onnx.data",
        "nemo128.onnx", "vocab.txt"}},
  };
  for (const Case& c : cases) {
    const auto required = ModelNames::getRequiredModelNames(Repo::parakeet, std::string(c.variant));
    const auto optional = ModelNames::getOptionalFileNames(Repo::parakeet, std::string(c.variant));
    const auto prefixes = RepoListing::requiredPrefixes(std::nullopt, required);
    std::vector<std::string> taken;
    for (const auto& path : listed)
      if (RepoListing::shouldSelect(path, std::nullopt, prefixes, required, optional)) taken.push_back(path);
    EXPECT_EQ(taken, c.taken) << c.variant;
  }
}

TEST(RepoListing, TheNextPageIsTheLinkMarkedNext) {
  struct Case {
    std::string_view header;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {R"(<https://hub.test/api/models/a/b/tree/main?cursor=x>; rel="next")",
       "https://hub.test/api/models/a/b/tree/main?cursor=x"},
      {R"(<https://hub.test/p?c=1,2>; rel="prev", <https://hub.test/n?c=3>; rel="next")",
       "https://hub.test/n?c=3"},
      {R"(<https://hub.test/n>;rel=next)", "https://hub.test/n"},
      {R"(<https://hub.test/n>; title="x"; rel="next")", "https://hub.test/n"},
      {R"(<https://hub.test/p>; rel="prev")", std::nullopt},
      {R"(<https://hub.test/n; rel="next")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RepoListing::nextPage(c.header), c.next) << c.header;
}

TEST(ModelNames, SortformerConfigurationsOfAPresetLoadThePublicExport) {
  const auto custom = [](int chunkLen, int left, int right, int fifoLen) {
    return diarization::SortformerConfig(chunkLen, left, right, fifoLen, 188, 31, 3, false, 0.2f, 0.25f,
                                         0.05f, 0.75f, 1.5f, 0.5f);
  };
  const std::string file = "diar_streaming_sortformer_4spk-v2.onnx";
  EXPECT_EQ(ModelNames::Sortformer::bundle(custom(6, 1, 7, 188)), file);
  EXPECT_EQ(ModelNames::Sortformer::bundle(diarization::SortformerConfig::defaultConfiguration()), file);
  EXPECT_EQ(ModelNames::Sortformer::bundle(diarization::SortformerConfig::nvidiaHighLatency()), file);
  // Same span (4 + 2 + 8) x 8 = 112 with the default FIFO still matches the default.
  EXPECT_EQ(ModelNames::Sortformer::bundle(custom(4, 2, 8, 40)), file);
  EXPECT_FALSE(ModelNames::Sortformer::bundle(custom(6, 1, 7, 41)).has_value());
  EXPECT_THAT(ModelNames::getRequiredModelNames(Repo::sortformer, std::nullopt), UnorderedElementsAre(file));
}

class ModelRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"REGISTRY_URL", "MODEL_REGISTRY_URL", "https_proxy", "http_proxy"})
      ::unsetenv(name);
    ModelRegistry::setBaseURLOverride(std::nullopt);
  }
};

TEST_F(ModelRegistryTest, BaseAddressComesFromOverrideThenEnvironmentThenHub) {
  EXPECT_EQ(ModelRegistry::baseURL(), "https://huggingface.co");
  ::setenv("MODEL_REGISTRY_URL", "http://127.0.0.1:8080", 1);
  EXPECT_EQ(ModelRegistry::baseURL(), "http://127.0.0.1:8080");
  ::setenv("REGISTRY_URL", "http://mirror.example/", 1);
  EXPECT_EQ(ModelRegistry::apiModelsURL("altunenes/parakeet-rs", "tree/main"),
            "http://mirror.example//api/models/altunenes/parakeet-rs/tree/main");
  ModelRegistry::setBaseURLOverride("http://override.example");
  EXPECT_EQ(ModelRegistry::resolveModelURL("KevinAHM/pocket-tts-onnx", "a%20b.onnx"),
            "http://override.example/KevinAHM/pocket-tts-onnx/resolve/main/a%20b.onnx");
  EXPECT_EQ(ModelRegistry::datasetResolveBase("Q/d"), "http://override.example/datasets/Q/d/resolve/main");
  ::setenv("REGISTRY_URL", "", 1);
  ModelRegistry::setBaseURLOverride(std::nullopt);
  EXPECT_EQ(ModelRegistry::baseURL(), "");
  try {
    ModelRegistry::resolveDatasetURL("Q/d", "file with spaces");
    ADD_FAILURE() << "accepted a path with spaces";
  } catch (const ModelRegistry::ModelRegistryException& error) {
    EXPECT_STREQ(error.what(), "Invalid URL construction: /datasets/Q/d/resolve/main/file with spaces");
  }
}

// The check walks the characters once: any length costs linear time and no stack.
TEST_F(ModelRegistryTest, URLTextsAreCheckedCharacterByCharacter) {
  struct Case {
    const char* base;
    std::string path;
    bool valid;
  };
  const Case cases[] = {
      {"http://hub.test", "a-b._~:@!$&'()*+,;=%20/c?d#e[f]", true},
      {"", "relative/reference", true},
      {"http://hub.test", std::string(30000, 'a'), true},
      {"http://hub.test", std::string(30000, 'a') + " ", false},
      {"http://hub.test", "tab\there", false},
      {"http://hub.test", std::string("nul") + '\0', false},
      {"http://hub.test", "caf\xc3\xa9", false},
      {"mailto:someone", "x", false},  // absolute without an authority
      {"http:", "x", false},
      {"http://", "", false},           // "http:///api/...": the slash is no authority
      {"1http://hub.test", "x", true},  // no scheme: a relative reference
  };
  for (const Case& c : cases) {
    ModelRegistry::setBaseURLOverride(c.base);
    bool valid = true;
    try {
      ModelRegistry::apiModelsURL("Q/r", c.path);
    } catch (const ModelRegistry::ModelRegistryException&) {
      valid = false;
    }
    EXPECT_EQ(valid, c.valid) << c.base << " + " << c.path.substr(0, 40);
  }
}

TEST_F(ModelRegistryTest, ProxyAddressesAreReadWithoutAPatternEngine) {
  struct Case {
    const char* value;
    std::optional<ModelRegistry::Proxy> expected;
  };
  const Case cases[] = {
      {"proxy.example:3128", ModelRegistry::Proxy{"proxy.example", 3128}},
      {"socks5h://user:pw@[::1]:1080/path", ModelRegistry::Proxy{"[::1]", 1080}},
      {"http://proxy.example:65535?x", ModelRegistry::Proxy{"proxy.example", 65535}},
      {"http://proxy.example:65536", std::nullopt},
      {"http://proxy.example:123456", std::nullopt},
      {"http://proxy.example:", std::nullopt},
      {"http://proxy.example:80x", std::nullopt},
      {"http://:80", std::nullopt},
  };
  tavrin::foundation::CapturingLogSink sink;
  AppLogger::setSystemLogSink(sink);
  for (const Case& c : cases) {
    ::setenv("https_proxy", c.value, 1);
    ::testing::internal::CaptureStderr();
    const auto configuration = ModelRegistry::proxyConfiguration();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(configuration ? configuration->https : std::nullopt, c.expected) << c.value;
  }
  AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
}

TEST_F(ModelRegistryTest, ProxiesNeedAHostAndAPort) {
  tavrin::foundation::CapturingLogSink sink;
  AppLogger::setSystemLogSink(sink);
  EXPECT_FALSE(ModelRegistry::proxyConfiguration().has_value());
  ::setenv("https_proxy", "http://proxy.example:3128", 1);
  ::setenv("http_proxy", "http://user:secret@cache.example:8080/", 1);
  auto both = ModelRegistry::proxyConfiguration();
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->https, (ModelRegistry::Proxy{"proxy.example", 3128}));
  EXPECT_EQ(both->http, (ModelRegistry::Proxy{"cache.example", 8080}));

  ::setenv("https_proxy", "http://user:hunter2@proxy.example", 1);
  ::testing::internal::CaptureStderr();
  auto httpOnly = ModelRegistry::proxyConfiguration();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(httpOnly.has_value());
  EXPECT_FALSE(httpOnly->https.has_value());
  EXPECT_TRUE(httpOnly->http.has_value());
  AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  EXPECT_THAT(sink.messages(), ::testing::Contains("Invalid HTTPS proxy URL: http://proxy.example"));
  EXPECT_THAT(sink.messages(), ::testing::Contains("Configured HTTP proxy: cache.example:8080"));
  for (const auto& message : sink.messages())
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
}

}  // namespace
}  // namespace vocalframe::foundation
