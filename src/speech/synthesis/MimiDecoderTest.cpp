#include "speech/synthesis/MimiDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/SynthesisArrays.h"
#include "speech/testing/FakeSynthesisModels.h"
#include "speech/testing/Files.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::writeWholeFile;

fs::path freshRepository(const std::string& name) {
  const fs::path repository = fs::path(std::getenv("HOME")) / "mimi" / name;
  fs::remove_all(repository);
  return repository;
}

std::string floatBytes(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes;
}

TEST(MimiDecoderTest, InitialStateFollowsTheManifest) {
  const fs::path repository = freshRepository("manifest");
  const fs::path folder = repository / "constants_bin";
  writeWholeFile(folder / "manifest.json", R"({"other": 1, "mimi_init_state": {
      "ten_bytes": {"shape": [1, 3], "bytes": 10},
      "no_bytes": {"shape": [2], "bytes": 0},
      "empty_dim": {"shape": [0, 4], "bytes": 16},
      "text_shape": {"shape": ["1"], "bytes": 4},
      "not_object": 3,
      "attn1_offset": {"shape": [1], "bytes": 4}}})");
  writeWholeFile(folder / "mimi_init_state" / "ten_bytes.bin", floatBytes({1.5f, 2.5f, 3.5f}));
  writeWholeFile(folder / "mimi_init_state" / "attn1_offset.bin", floatBytes({7}));
  const MimiDecoderState state = loadMimiInitialState(repository);
  std::vector<std::string> names;
  for (const auto& [name, array] : state.arrays) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"attn0_end_offset", "attn0_offset", "attn1_end_offset",
                                             "attn1_offset", "empty_dim", "no_bytes", "ten_bytes"}));
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("ten_bytes"), 3), (std::vector<float>{1.5f, 2.5f, 0.0f}));
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("no_bytes"), 2), (std::vector<float>{0, 0}));
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("attn1_offset"), 1), std::vector<float>{7});
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("attn0_offset"), 1), std::vector<float>{0});
}

TEST(MimiDecoderTest, RefusesManifestsItCannotUseAndByteCountsBeyondTheData) {
  struct Case {
    std::string name;
    std::string manifest;
    std::string stateBytes;
    std::string message;
  };
  const Case cases[] = {
      {"array", "[]", "", "Failed to parse mimi_init_state from manifest.json"},
      {"no state", "{\"version\": 1}", "", "Failed to parse mimi_init_state from manifest.json"},
      {"state not an object", "{\"mimi_init_state\": [1]}", "",
       "Failed to parse mimi_init_state from manifest.json"},
      {"past the file", R"({"mimi_init_state": {"s": {"shape": [4], "bytes": 16}}})", floatBytes({1, 2}),
       "Mimi state s declares 16 bytes, more than its file or shape holds"},
      {"past the shape", R"({"mimi_init_state": {"s": {"shape": [1], "bytes": 8}}})", floatBytes({1, 2}),
       "Mimi state s declares 8 bytes, more than its file or shape holds"},
  };
  for (const Case& c : cases) {
    const fs::path repository = freshRepository(c.name);
    writeWholeFile(repository / "constants_bin" / "manifest.json", c.manifest);
    writeWholeFile(repository / "constants_bin" / "mimi_init_state" / "s.bin", c.stateBytes);
    try {
      loadMimiInitialState(repository);
      ADD_FAILURE() << c.name;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
  }
}

TEST(MimiDecoderTest, RefusesStateNamesThatReachOutsideTheStateFolder) {
  const fs::path repository = freshRepository("names");
  writeWholeFile(repository / "outside.bin", floatBytes({7}));
  for (const std::string& name : {std::string("../../outside"), (repository / "outside").string()}) {
    writeWholeFile(repository / "constants_bin" / "manifest.json",
                   R"({"mimi_init_state": {")" + name + R"(": {"shape": [1], "bytes": 4}}})");
    try {
      loadMimiInitialState(repository);
      ADD_FAILURE() << name;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.message(), "Mimi state name \"" + name + "\" is not a plain file name");
    }
  }
}

TEST(MimiDecoderTest, DecodesALatentAndCarriesTheStateFromCallToCall) {
  const fs::path repository = freshRepository("decode");
  foundation::FakeModelRuntime runtime;
  testing::FakeSynthesisModels fakes(runtime, repository);
  testing::writeFakeMimiState(repository);
  foundation::MLModel decoder(runtime.loadModel(repository / "mimi_decoder_v2.onnx", {}));
  MimiDecoderState state = loadMimiInitialState(repository);
  std::vector<float> latent(32, 0.0f);
  latent[0] = 0.75f;
  EXPECT_EQ(runMimiDecoder(latent, state, decoder), std::vector<float>(1920, 0.75f));
  const auto* afterFirst = state.arrays.at("conv0_prev").dataPointer();
  runMimiDecoder(latent, state, decoder);
  runMimiDecoder(latent, state, decoder);
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("conv0_prev"), 1), std::vector<float>{13});
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("attn0_offset"), 1), std::vector<float>{3});
  EXPECT_EQ(floatsFromMultiArray(state.arrays.at("extra_state"), 1), std::vector<float>{10});
  // Two sets of arrays take turns.
  EXPECT_EQ(state.arrays.at("conv0_prev").dataPointer(), afterFirst);
  EXPECT_EQ(state.arrays.size(), 27U);
}

TEST(MimiDecoderTest, MissingOutputsNameWhatIsMissing) {
  struct Case {
    std::string omitted;
    std::string message;
  };
  const Case cases[] = {{"var_821", "Missing Mimi audio output"},
                        {"var_262", "Missing Mimi state output: var_262 (for attn0_cache)"}};
  for (const Case& c : cases) {
    const fs::path repository = freshRepository("missing");
    foundation::FakeModelRuntime runtime;
    testing::FakeSynthesisScript script;
    script.omittedOutputs = {c.omitted};
    testing::FakeSynthesisModels fakes(runtime, repository, script);
    testing::writeFakeMimiState(repository);
    foundation::MLModel decoder(runtime.loadModel(repository / "mimi_decoder_v2.onnx", {}));
    MimiDecoderState state = loadMimiInitialState(repository);
    try {
      runMimiDecoder(std::vector<float>(32), state, decoder);
      ADD_FAILURE() << c.omitted;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
