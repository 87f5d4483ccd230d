#pragma once
// Models of the published recogniser's sizes and shapes for benchmarks, with
// random weights: their inputs and outputs are those of encoder-model.onnx and
// decoder_joint-model.onnx. Test and benchmark code only.

#include <filesystem>

namespace vocalframe::platform::testing {

struct EncoderShape {
  int layers = 24;
  int width = 1024;
  int heads = 8;
  int feedForward = 4096;
  int kernel = 9;
};

// Writes `file` and its weights as external data in "<file name>.data" beside
// it (so no protobuf nears its 2 GB limit). audio_signal [1, 128, T] and length
// [1] -> outputs [1, width, ceil(T / 8)] and encoded_lengths [1]. Each layer is
// a conformer block: half-step feed-forward, eight-head self-attention with a
// second, position-projected score term, a convolution module (pointwise, GLU,
// depthwise of `kernel`, swish, pointwise), half-step feed-forward, layer norm.
// The 8x subsampling stacks eight mel frames into one projected row. With
// `int8`, every weight matrix is int8 and multiplied as the dynamic quantiser
// writes it: DynamicQuantizeLinear, MatMulInteger, a float rescale.
void writeBenchEncoder(const std::filesystem::path& file, const EncoderShape& shape, bool int8);

// The prediction network and joint in one graph, weights in "<file name>.data":
// an embedding of `tokenLogits` rows, two LSTM layers of 640, the joint's
// projections of encoder (1024) and prediction (640) to 640, ReLU, and the
// output row of `tokenLogits` + 5 logits, where the blank's (the last token
// logit) rises by 20 times the encoder frame's first value plus 0.8, so that
// frames of standard normal values give mostly blanks. With `int8`, the joint's
// three projections are multiplied as the dynamic quantiser writes them.
void writeBenchDecoderJoint(const std::filesystem::path& file, int tokenLogits, bool int8);

}  // namespace vocalframe::platform::testing
