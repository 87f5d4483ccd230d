#pragma once
// The inputs and outputs the end-of-utterance recogniser relies on in the three graphs of
// the public community export: the cache-aware streaming encoder (caches batch-first,
// lengths int32), the prediction network and the joint's arg-max decision. Checked when
// the models load. Constants; any thread.

#include "speech/foundation/GraphContract.h"

namespace vocalframe::eou {

// Encoder dimensions of the 120M model: 17 layers, 70 frames of attention context,
// 512 channels, a convolution cache of 8 frames.
inline constexpr int64_t kEncoderLayers = 17;
inline constexpr int64_t kAttentionContext = 70;
inline constexpr int64_t kEncoderChannels = 512;
inline constexpr int64_t kConvolutionCache = 8;

// `melFrames` log-mel frames per chunk; an encoder that leaves that length free takes any.
foundation::ModelContract streamingEncoderContract(int melFrames);
foundation::ModelContract decoderContract();
foundation::ModelContract jointContract();

}  // namespace vocalframe::eou
