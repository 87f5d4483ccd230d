#include "speech/synthesis/MimiDecoder.h"

#include <cstring>
#include <utility>

#include "foundation/Json.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SynthesisArrays.h"
#include "speech/synthesis/SynthesisFiles.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

namespace fs = std::filesystem;
using foundation::MultiArray;

constexpr std::pair<const char*, const char*> kHandOver[] = {
    {"upsample_partial", "var_82"},
    {"attn0_cache", "var_262"},
    {"attn0_offset", "var_840"},
    {"attn0_end_offset", "new_end_offset_1"},
    {"attn1_cache", "var_479"},
    {"attn1_offset", "var_843"},
    {"attn1_end_offset", "new_end_offset"},
    {"conv0_prev", "var_607"},
    {"conv0_first", "conv0_first"},
    {"convtr0_partial", "var_634"},
    {"res0_conv0_prev", "var_660"},
    {"res0_conv0_first", "res0_conv0_first"},
    {"res0_conv1_prev", "res0_conv1_prev"},
    {"res0_conv1_first", "res0_conv1_first"},
    {"convtr1_partial", "var_700"},
    {"res1_conv0_prev", "var_726"},
    {"res1_conv0_first", "res1_conv0_first"},
    {"res1_conv1_prev", "res1_conv1_prev"},
    {"res1_conv1_first", "res1_conv1_first"},
    {"convtr2_partial", "var_766"},
    {"res2_conv0_prev", "var_792"},
    {"res2_conv0_first", "res2_conv0_first"},
    {"res2_conv1_prev", "res2_conv1_prev"},
    {"res2_conv1_first", "res2_conv1_first"},
    {"conv_final_prev", "var_824"},
    {"conv_final_first", "conv_final_first"},
};

constexpr const char* kDefaultedOffsets[] = {"attn0_offset", "attn0_end_offset", "attn1_offset",
                                             "attn1_end_offset"};

std::optional<std::vector<int64_t>> shapeOf(const tavrin::foundation::Json& entry) {
  const auto shape = entry.find("shape");
  if (shape == entry.end() || !shape->is_array()) return std::nullopt;
  std::vector<int64_t> dims;
  for (const auto& d : *shape) {
    if (!d.is_number_integer() || d.get<int64_t>() < 0) return std::nullopt;
    dims.push_back(d.get<int64_t>());
  }
  return dims;
}

MultiArray initialArray(const fs::path& folder, const std::string& name, const std::vector<int64_t>& shape,
                        int64_t bytes) {
  MultiArray array = makeFloatArray(shape);
  if (bytes < 1 || array.count() == 0) return array;
  const auto floats = static_cast<std::size_t>(bytes / 4);
  const std::string data = readFileBytes(folder / (name + ".bin"));
  if (floats > data.size() / 4 || floats > static_cast<std::size_t>(array.count())) {
    throw PocketTTSException::processingFailed("Mimi state " + name + " declares " + std::to_string(bytes) +
                                               " bytes, more than its file or shape holds");
  }
  std::memcpy(array.dataPointer(), data.data(), floats * 4);
  return array;
}

// A spare for `state` to be written with `output`: the model's declared output shape
// when it is fixed, else none (the model then gives an array of its own).
std::optional<MultiArray> spareFor(const foundation::MLModel& model, const std::string& output) {
  for (const auto& declared : model.outputDescriptions()) {
    if (declared.name != output || declared.elementType != foundation::TensorElementType::float32) continue;
    for (int64_t d : declared.shape) {
      if (d < 0) return std::nullopt;
    }
    return makeFloatArray(declared.shape);
  }
  return std::nullopt;
}

// A state's name names its file in the state folder: only a plain file name may, so
// that a manifest cannot reach a file elsewhere.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool sameLayout(const MultiArray& a, const MultiArray& b) {
  return a.dataType() == b.dataType() && a.shape() == b.shape() && a.isDense() && b.isDense();
}

}  // namespace

std::span<const std::pair<const char*, const char*>> mimiStateHandOver() { return kHandOver; }

MimiDecoderState loadMimiInitialState(const fs::path& repository) {
  const fs::path folder = repository / "constants_bin";
  const tavrin::foundation::Json manifest =
      tavrin::foundation::parseJson(readFileBytes(folder / "manifest.json"));
  if (!manifest.is_object() || !manifest.contains("mimi_init_state") ||
      !manifest["mimi_init_state"].is_object()) {
    throw PocketTTSException::processingFailed("Failed to parse mimi_init_state from manifest.json");
  }
  MimiDecoderState state;
  for (const auto& [name, entry] : manifest["mimi_init_state"].items()) {
    if (!entry.is_object()) continue;
    const auto shape = shapeOf(entry);
    const auto bytes = entry.find("bytes");
    if (!shape || bytes == entry.end() || !bytes->is_number_integer()) continue;
    if (!isPlainFileName(name))
      throw PocketTTSException::processingFailed("Mimi state name \"" + name + "\" is not a plain file name");
    state.arrays.insert_or_assign(
        name, initialArray(folder / "mimi_init_state", name, *shape, bytes->get<int64_t>()));
  }
  for (const char* name : kDefaultedOffsets) {
    if (!state.arrays.contains(name)) state.arrays.emplace(name, makeFloatArray({1}));
  }
  return state;
}

std::vector<float> runMimiDecoder(std::span<const float> latent, MimiDecoderState& state,
                                  foundation::MLModel& mimiDecoder) {
  std::map<std::string, MultiArray> inputs = state.arrays;
  inputs.insert_or_assign("latent", makeFloatArray({1, PocketTtsConstants::latentDim},
                                                   latent.first(PocketTtsConstants::latentDim)));
  foundation::PredictionOptions options;
  for (const auto& [name, output] : kHandOver) {
    auto spare = state.spares.find(name);
    if (spare == state.spares.end()) {
      if (auto made = spareFor(mimiDecoder, output)) spare = state.spares.emplace(name, *made).first;
    }
    if (spare != state.spares.end()) options.outputBackings.insert_or_assign(output, spare->second);
  }
  const foundation::ZeroCopyFeatureProvider result =
      mimiDecoder.prediction(foundation::ZeroCopyFeatureProvider(std::move(inputs)), options);
  std::vector<float> samples = floatsFromMultiArray(
      requireOutput(result, "var_821", "Missing Mimi audio output"), PocketTtsConstants::samplesPerFrame);
  for (const auto& [name, output] : kHandOver) {
    const MultiArray& next = requireOutput(
        result, output, std::string("Missing Mimi state output: ") + output + " (for " + name + ")");
    const auto previous = state.arrays.find(name);
    // What was read becomes the spare the next call writes into, when it fits.
    if (previous != state.arrays.end() && sameLayout(previous->second, next) &&
        !previous->second.sharesMemoryWith(next)) {
      state.spares.insert_or_assign(name, previous->second);
    } else {
      state.spares.erase(name);
    }
    state.arrays.insert_or_assign(name, next);
  }
  return samples;
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
