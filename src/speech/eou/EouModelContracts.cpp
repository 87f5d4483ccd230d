#include "speech/eou/EouModelContracts.h"

#include "speech/eou/NeMoMelSpectrogram.h"
#include "speech/eou/RnntDecoder.h"

namespace vocalframe::eou {

namespace {

using foundation::ModelContract;
using foundation::TensorElementType;
constexpr auto f32 = TensorElementType::float32;
constexpr auto i32 = TensorElementType::int32;

const std::vector<int64_t> kAttentionCacheShape{1, kEncoderLayers, kAttentionContext, kEncoderChannels};
const std::vector<int64_t> kConvolutionCacheShape{1, kEncoderLayers, kEncoderChannels, kConvolutionCache};
const std::vector<int64_t> kStateShape{RnntDecoder::layers, 1, RnntDecoder::hiddenSize};

}  // namespace

ModelContract streamingEncoderContract(int melFrames) {
  return {{{"mel", f32, {{1, NeMoMelSpectrogram::nMels, melFrames}}},
           {"mel_length", i32, {{1}}},
           {"cache_last_channel", f32, kAttentionCacheShape},
           {"cache_last_time", f32, kConvolutionCacheShape},
           {"cache_last_channel_len", i32, {{1}}}},
          {{"encoder", f32, {{1, kEncoderChannels, -1}}},
           {"cache_last_channel_next", f32, kAttentionCacheShape},
           {"cache_last_time_next", f32, kConvolutionCacheShape},
           {"cache_last_channel_len_next", i32, {{1}}}}};
}

ModelContract decoderContract() {
  return {{{"targets", i32, {{1, 1}}},
           {"target_length", i32, {{1}}},
           {"h_in", f32, kStateShape},
           {"c_in", f32, kStateShape}},
          {{"decoder", f32, {{1, RnntDecoder::hiddenSize, -1}}},
           {"h_out", f32, kStateShape},
           {"c_out", f32, kStateShape}}};
}

// The joint pairs T encoder frames with U decoder steps; the recogniser sends one of
// each. The token id is read as an integer whatever its type and shape.
ModelContract jointContract() {
  return {{{RnntDecoder::jointEncoderInput, f32, {{1, kEncoderChannels, -1}}},
           {RnntDecoder::jointDecoderInput, f32, {{1, RnntDecoder::hiddenSize, -1}}}},
          {{"token_id", std::nullopt, std::nullopt}}};
}

}  // namespace vocalframe::eou
