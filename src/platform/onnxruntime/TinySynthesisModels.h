#pragma once
// Tiny synthesis graphs in the public export's contract (names, element types, free
// axes and flattened "state_i" / "out_state_i" pairs as published), whose results
// tests work out in closed form:
// - the text conditioner's embedding rows hold their token id;
// - the text model carries six layers of {cache [2, 1, 1000, 16, 64], current_end
//   float [0] (a fixed size of 0, as exported), step int64 [1]} (18 states); each call
//   advances step by the rows of "sequence" and "text_embeddings" it was fed, and leaves
//   the caches and current_end as they were; its conditioning is layer 0's step before
//   the call, and its end-of-speech logit is that step − `eosPosition` − 4, so it passes
//   −4 once the step exceeds `eosPosition`;
// - the flow net's direction is `velocity` everywhere;
// - the Mimi decoder echoes its latent (1920 samples per frame: the 32 values 60
//   times), counts frames in an int64 state "state_1", and keeps convolution states as
//   the exporter writes them: "state_0" [1, 512, 6] becomes the last `keptFrames` frames
//   of it and the latent (as 512 channels), "state_2" [1, 512, 0] (a 1×1 convolution)
//   the last 0, both outputs declared with a free length;
// - the Mimi encoder gives per 1920 samples one frame of 1024 copies of their mean.
// `misnamedState` k names state k's output "out_state<k>" (the text model) or its input
// "state<k>" (the Mimi decoder), for the contract's load error. `stackOutputTwice` makes
// any of them return an output as two rows. Test code only.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vocalframe::platform::testing {

void writeTinyTextConditioner(const std::filesystem::path& file);
void writeTinyFlowLmMain(const std::filesystem::path& file, float eosPosition, int misnamedState = -1);
void writeTinyFlowLmFlow(const std::filesystem::path& file, float velocity);
void writeTinyMimiDecoder(const std::filesystem::path& file, int misnamedState = -1, int64_t keptFrames = 6);
void writeTinyMimiEncoder(const std::filesystem::path& file);
// Edits the graph in `file` so that `output` comes back as two copies stacked along its
// first axis, which is declared `declaredRows` long (negative: free, as the published
// graphs leave their batch axes).
void stackOutputTwice(const std::filesystem::path& file, const std::string& output, int64_t declaredRows);
// The four graphs synthesis loads, in the repository's "onnx" folder.
void writeTinySynthesisGraphs(const std::filesystem::path& repository, float eosPosition, float velocity);

}  // namespace vocalframe::platform::testing
