#pragma once
// The published model set keeps the prediction network and the joint in one
// graph, run on a token, the recurrent state it was fed and one encoder frame.
// This adapter shows that graph to the greedy decoder as the two models it
// drives: a decoder step that advances the state, and a joint decision (the
// most likely token of the V + 1 token logits with blank last, its softmax
// probability, and the most likely of the D duration bins). Where the runtime can
// cut the graph along its encoder frame, the decoder step runs only the part that
// does not read the frame (the prediction network) and the joint decision only the
// rest, with what that step gave it; else each runs the whole graph. One caller at
// a time per adapter, any thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "speech/foundation/MLModel.h"

namespace vocalframe::asr {

struct DecoderJointModels {
  std::shared_ptr<foundation::MLModel> decoder;
  std::shared_ptr<foundation::MLModel> joint;
};

// `tokenLogits` is V + 1; the graph's "outputs" row holds those, then `durationLogits`.
DecoderJointModels adaptDecoderJoint(std::shared_ptr<foundation::MLModel> decoderJoint, int tokenLogits,
                                     int durationLogits);

// The width of the graph's "outputs" row when the graph fixes it.
std::optional<int64_t> decoderJointOutputWidth(const foundation::MLModel& decoderJoint);

}  // namespace vocalframe::asr
