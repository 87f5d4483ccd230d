#pragma once
// The seam between the speech package and whatever runs its models: load a
// model file, then run it with named, densely packed input tensors into output
// buffers that the caller owns, or into buffers the runtime allocates for outputs
// whose shape is known only after the call. Implementations: the ONNX Runtime one under
// src/platform/onnxruntime and the in-memory `FakeModelRuntime` for tests.
// A loaded model serves one call at a time; different models may run at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

enum class TensorElementType { float32, float16, int32, int64, boolean };

std::size_t byteSize(TensorElementType type);
std::string_view name(TensorElementType type);
// "[1, 128, ?]": a shape as messages show it, a free dimension as "?".
std::string shapeText(const std::vector<int64_t>& shape);

// What a model declares for one input or output. A dimension of -1 takes any length.
struct TensorDescription {
  std::string name;
  TensorElementType elementType = TensorElementType::float32;
  std::vector<int64_t> shape;
};

// A dense row-major tensor the caller owns for the duration of a call.
struct TensorInput {
  std::string name;
  TensorElementType elementType = TensorElementType::float32;
  std::vector<int64_t> shape;
  const void* data = nullptr;
  std::size_t byteCount = 0;
};

// An output the runtime allocated: dense row-major, with the shape the call
// produced. The block stays valid after the model is gone.
struct AllocatedTensor {
  TensorElementType elementType = TensorElementType::float32;
  std::vector<int64_t> shape;
  std::shared_ptr<std::byte> data;
  std::size_t byteCount = 0;

  int64_t elementCount() const;
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data.get());
  }
};

// A zero-filled allocation of `shape`, as a runtime hands one back.
AllocatedTensor allocateTensor(TensorElementType type, std::vector<int64_t> shape);

// Either a dense row-major buffer the caller owns for the duration of a call,
// or, made by `allocatedBy`, no buffer at all: the runtime allocates the output
// and stores it, with its shape, in `allocated`.
struct TensorOutput {
  std::string name;
  TensorElementType elementType = TensorElementType::float32;
  std::vector<int64_t> shape;
  void* data = nullptr;
  std::size_t byteCount = 0;
  AllocatedTensor* allocated = nullptr;

  static TensorOutput allocatedBy(std::string name, TensorElementType type, AllocatedTensor& into) {
    return {std::move(name), type, {}, nullptr, 0, &into};
  }
};

enum class ModelRuntimeError {
  runtimeUnavailable,
  modelFileMissing,
  // The file is no model the runtime can parse: damaged or truncated. The only
  // load failure that says the file on disk is bad.
  modelRefused,
  // Load failures of a file that may well be sound; none is cause to replace it.
  outOfMemory,
  outputsTooLarge,   // the fixed output shapes the graph declares take more memory than any model may
  unsupportedModel,  // an operator or tensor type the runtime lacks
  externalDataMissing,
  loadFailed,
  unknownInput,
  missingInput,
  unknownOutput,
  elementTypeMismatch,
  shapeMismatch,
  bufferSizeMismatch,
  outputAliasesInput,
  predictionFailed,
};

std::string description(ModelRuntimeError error, const std::string& detail);

class ModelRuntimeException : public PackageError<ModelRuntimeError> {
 public:
  ModelRuntimeException(ModelRuntimeError error, std::string detail);
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

struct ModelOptions {
  // Threads one model call may use. Kept small so inference never starves capture.
  int intraOpThreads = 1;
};

class LoadedModel;

// Two models that together compute what one model does, cut along one of its inputs.
struct ModelSplit {
  // Computes all that does not depend on the input: those of the model's outputs, then the
  // values `dependent` reads, each under its name in the model.
  std::unique_ptr<LoadedModel> independent;
  // Reads the input and those values (or inputs of the model), and gives the other outputs.
  std::unique_ptr<LoadedModel> dependent;
};

class LoadedModel {
 public:
  virtual ~LoadedModel() = default;
  virtual const std::vector<TensorDescription>& inputDescriptions() const = 0;
  virtual const std::vector<TensorDescription>& outputDescriptions() const = 0;
  // Runs the model once: every model input must be given; only the outputs
  // asked for are written, each into its caller's buffer or into the
  // allocation the runtime makes for it. Throws `ModelRuntimeException`.
  virtual void run(std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) = 0;
  // For callers that run the model again and again with only `input` changed: what does
  // not depend on it is then computed once for each value of the other inputs. Nullopt
  // when the runtime cannot cut this model so; the model stays usable either way.
  virtual std::optional<ModelSplit> splitAlong(const std::string& input);
};

class ModelRuntime {
 public:
  virtual ~ModelRuntime() = default;
  // Throws `ModelRuntimeException`: `modelFileMissing` when the path is no
  // regular file, `modelRefused` when the runtime cannot parse it as a model,
  // and `outOfMemory`, `unsupportedModel`, `externalDataMissing` or
  // `loadFailed` when it parses but cannot be loaded; a runtime of real files also throws
  // `outputsTooLarge` when its fixed outputs fail `validateDeclaredOutputs`.
  virtual std::unique_ptr<LoadedModel> loadModel(const std::filesystem::path& file,
                                                 const ModelOptions& options) = 0;
};

// Checks a call against the model's declarations before it reaches a runtime,
// so every runtime reports the same faults the same way. Throws
// `ModelRuntimeException`.
void validateCall(const std::vector<TensorDescription>& inputDescriptions,
                  const std::vector<TensorDescription>& outputDescriptions,
                  std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs);

// Checks, at load, that the outputs whose shape the graph fixes (which a call makes at that
// size whatever its inputs) fit together within `kMaxDeclaredArrayBytes`, their sizes worked
// out without overflow. Throws `ModelRuntimeException` (`outputsTooLarge`) naming `file`.
void validateDeclaredOutputs(const std::vector<TensorDescription>& outputDescriptions,
                             const std::string& file);

// Checks, after a call, what a runtime allocated against the model's
// declarations: the declared element type, rank and fixed dimensions, and a
// block that holds the shape. Throws `ModelRuntimeException` (`predictionFailed`).
void validateAllocatedOutputs(const std::vector<TensorDescription>& outputDescriptions,
                              std::span<const TensorOutput> outputs);

}  // namespace vocalframe::foundation
