#pragma once
// The inputs and outputs of the five public speech graphs (text conditioner, text
// model, flow net, Mimi decoder and encoder), checked when a graph is loaded so that
// a wrong file fails at once with its name and the mismatch, never deep in a run.
// A graph that carries state has inputs "state_0" … "state_{K−1}", each replaced
// after a call by the output "out_state_i" of the same element type and rank. The
// output may leave free a length its input fixes (the exporter slices the last
// frames of a growing axis), so only lengths both fix are compared here. The
// states start as zeros of their declared shape, a free length taken as
// `kStartLength` and a fixed one (0 included) as declared; together they must stay
// within the cap on declared sizes. Every other output is checked against the shape its
// caller asks for (one row: a batch of 1, one latent, one frame), a length left free
// taking any. Stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"

namespace vocalframe::synthesis::PocketTtsGraphContract {

enum class Graph { textConditioner, flowLmMain, flowLmFlow, mimiDecoder, mimiEncoder };

// Throws PocketTTSException (contractMismatch) naming `file` and the first mismatch:
// a tensor missing, of another element type or rank, a fixed dimension other than
// the one relied on, an input the graph's callers do not feed, a state without its
// output (or an output without its state), or start states past the size cap.
void check(const foundation::MLModel& model, Graph graph, const std::string& file);

// "state_" followed by a decimal index.
bool isStateInput(const std::string& name);
// "out_state_i" for "state_i".
std::string stateOutput(const std::string& stateInput);

// The length a state's free axis starts with.
inline constexpr int64_t kStartLength = 1;
// A state's start shape: `declared` with each free length taken as `kStartLength`.
std::vector<int64_t> startShape(std::vector<int64_t> declared);

// The Mimi decoder's output for one latent, at the `rank` the graph gives it: one
// frame's samples on the last axis, 1 on every other.
std::vector<int64_t> audioFrameShape(std::size_t rank);

}  // namespace vocalframe::synthesis::PocketTtsGraphContract
