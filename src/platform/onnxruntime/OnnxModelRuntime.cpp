#include "platform/onnxruntime/OnnxModelRuntime.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "platform/onnxruntime/OnnxGraphSplit.h"

namespace vocalframe::platform {
namespace {

using foundation::ModelRuntimeError;
using foundation::ModelRuntimeException;
using foundation::TensorDescription;
using foundation::TensorElementType;

// Releases a runtime object through the library's matching release function.
template <typename Slot, typename T>
struct Releaser {
  const OnnxRuntimeLibrary* library;
  void operator()(T* object) const {
    if (object != nullptr) library->get<Slot>()(object);
  }
};
template <typename Slot, typename T>
using Owned = std::unique_ptr<T, Releaser<Slot, T>>;

std::optional<TensorElementType> elementType(ort::ONNXTensorElementDataType type) {
  switch (type) {
    case ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return TensorElementType::float32;
    case ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return TensorElementType::float16;
    case ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return TensorElementType::int32;
    case ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return TensorElementType::int64;
    case ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return TensorElementType::boolean;
    default:
      return std::nullopt;
  }
}

ort::ONNXTensorElementDataType ortType(TensorElementType type) {
  switch (type) {
    case TensorElementType::float32:
      return ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case TensorElementType::float16:
      return ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
    case TensorElementType::int32:
      return ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case TensorElementType::int64:
      return ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case TensorElementType::boolean:
      return ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
  }
  return ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

using SessionOptions = Owned<ort::ReleaseSessionOptions, ort::OrtSessionOptions>;

// Options the runtime will not take mean the library does not suit us; only its refusal of
// the file itself says the model is damaged.
SessionOptions sessionOptions(const OnnxRuntimeLibrary& library, const foundation::ModelOptions& options) {
  auto unsuitable = [&](const std::string& message) {
    throw ModelRuntimeException(ModelRuntimeError::runtimeUnavailable, message);
  };
  ort::OrtSessionOptions* rawOptions = nullptr;
  if (auto failure = library.take(library.get<ort::CreateSessionOptions>()(&rawOptions))) {
    unsuitable(failure->message);
  }
  SessionOptions made(rawOptions, {&library});
  if (auto failure = library.take(
          library.get<ort::SetIntraOpNumThreads>()(made.get(), std::max(1, options.intraOpThreads)))) {
    unsuitable(failure->message);
  }
  // A call's threads wait for each other's work by spinning, not through the kernel, which
  // a graph of many small operators would pay for at every one; they stop spinning as the
  // call returns, so an idle model keeps no core busy.
  for (const auto& [key, value] :
       {std::pair{"session.intra_op.allow_spinning", "1"}, std::pair{"session.force_spinning_stop", "1"}}) {
    if (auto failure = library.take(library.get<ort::AddSessionConfigEntry>()(made.get(), key, value))) {
      unsuitable(failure->message);
    }
  }
  return made;
}

bool mentionsAny(std::string_view message, std::initializer_list<std::string_view> phrases) {
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

class OnnxLoadedModel : public foundation::LoadedModel {
 public:
  using Session = Owned<ort::ReleaseSession, ort::OrtSession>;

  // `source` is the file the session was made from, which a split reads again; none for a
  // session made from memory.
  OnnxLoadedModel(std::shared_ptr<OnnxRuntimeLibrary> library, Session session, const std::string& file,
                  std::optional<std::filesystem::path> source, const foundation::ModelOptions& options)
      : library_(std::move(library)),
        session_(std::move(session)),
        source_(std::move(source)),
        options_(options) {
    inputs_ = describe(false, file);
    outputs_ = describe(true, file);
    foundation::validateDeclaredOutputs(outputs_, file);
  }

  const std::vector<TensorDescription>& inputDescriptions() const override { return inputs_; }
  const std::vector<TensorDescription>& outputDescriptions() const override { return outputs_; }

  void run(std::span<const foundation::TensorInput> inputs,
           std::span<const foundation::TensorOutput> outputs) override {
    foundation::validateCall(inputs_, outputs_, inputs, outputs);
    using Value = Owned<ort::ReleaseValue, ort::OrtValue>;
    std::vector<Value> owned;
    std::vector<const char*> inputNames;
    std::vector<const ort::OrtValue*> inputValues;
    std::vector<const char*> outputNames;
    std::vector<ort::OrtValue*> outputValues;
    for (const auto& input : inputs) {
      // The runtime only reads inputs, though its signature asks for a mutable pointer.
      owned.push_back(tensor(const_cast<void*>(input.data), input.byteCount, input.shape, input.elementType));
      inputNames.push_back(input.name.c_str());
      inputValues.push_back(owned.back().get());
    }
    for (const auto& output : outputs) {
      // A null value asks the runtime to allocate the output itself.
      ort::OrtValue* value = nullptr;
      if (output.allocated == nullptr) {
        owned.push_back(tensor(output.data, output.byteCount, output.shape, output.elementType));
        value = owned.back().get();
      }
      outputNames.push_back(output.name.c_str());
      outputValues.push_back(value);
    }
    const auto failure = library_->take(library_->get<ort::Run>()(
        session_.get(), nullptr, inputNames.data(), inputValues.data(), inputValues.size(),
        outputNames.data(), outputNames.size(), outputValues.data()));
    // Taken before any throw, so no value the runtime made is leaked.
    std::vector<Value> made;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].allocated != nullptr)
        made.emplace_back(outputValues[i], Releaser<ort::ReleaseValue, ort::OrtValue>{library_.get()});
    }
    if (failure) throw ModelRuntimeException(ModelRuntimeError::predictionFailed, failure->message);
    auto next = made.begin();
    for (const auto& output : outputs) {
      if (output.allocated != nullptr) *output.allocated = handOver(std::move(*next++), output.name);
    }
    foundation::validateAllocatedOutputs(outputs_, outputs);
  }

  std::optional<foundation::ModelSplit> splitAlong(const std::string& input) override {
    if (!source_) return std::nullopt;
    onnx::ModelProto model;
    {
      std::ifstream in(*source_, std::ios::binary);
      if (!in || !model.ParseFromIstream(&in)) return std::nullopt;
    }
    auto split = splitGraph(model, input);
    if (!split || !inlineExternalData(split->independent, *source_) ||
        !inlineExternalData(split->dependent, *source_))
      return std::nullopt;
    try {
      auto independent = fromMemory(split->independent, " (without \"" + input + "\")");
      // The values the graph left untyped take the types the runtime worked out for them.
      for (auto& value : *split->dependent.mutable_graph()->mutable_input()) {
        if (std::ranges::find(split->untyped, value.name()) == split->untyped.end()) continue;
        const auto& made = independent->outputDescriptions();
        const auto found = std::ranges::find(made, value.name(), &TensorDescription::name);
        if (found == made.end()) return std::nullopt;
        declare(value, *found);
      }
      auto dependent = fromMemory(split->dependent, " (on \"" + input + "\")");
      return foundation::ModelSplit{std::move(independent), std::move(dependent)};
    } catch (const ModelRuntimeException&) {
      return std::nullopt;
    }
  }

 private:
  // The value's memory as a block that keeps the value (and the library) alive.
  foundation::AllocatedTensor handOver(Owned<ort::ReleaseValue, ort::OrtValue> value,
                                       const std::string& name) const {
    if (!value)
      throw ModelRuntimeException(ModelRuntimeError::predictionFailed, "\"" + name + "\" was not made");
    auto fail = [&](ort::OrtStatus* status) {
      if (auto failure = library_->take(status))
        throw ModelRuntimeException(ModelRuntimeError::predictionFailed,
                                    "\"" + name + "\": " + failure->message);
    };
    ort::OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
    fail(library_->get<ort::GetTensorTypeAndShape>()(value.get(), &rawInfo));
    Owned<ort::ReleaseTensorTypeAndShapeInfo, ort::OrtTensorTypeAndShapeInfo> info(rawInfo, {library_.get()});
    ort::ONNXTensorElementDataType rawType = ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    fail(library_->get<ort::GetTensorElementType>()(info.get(), &rawType));
    const auto type = elementType(rawType);
    if (!type)
      throw ModelRuntimeException(ModelRuntimeError::predictionFailed,
                                  "\"" + name + "\" has an unsupported type");
    std::size_t rank = 0;
    fail(library_->get<ort::GetDimensionsCount>()(info.get(), &rank));
    std::vector<int64_t> shape(rank);
    fail(library_->get<ort::GetDimensions>()(info.get(), shape.data(), rank));
    void* data = nullptr;
    fail(library_->get<ort::GetTensorMutableData>()(value.get(), &data));
    foundation::AllocatedTensor tensor{*type, std::move(shape), nullptr, 0};
    tensor.byteCount =
        static_cast<std::size_t>(std::max<int64_t>(0, tensor.elementCount())) * foundation::byteSize(*type);
    tensor.data = std::shared_ptr<std::byte>(
        static_cast<std::byte*>(data),
        [library = library_, raw = value.release()](std::byte*) { library->get<ort::ReleaseValue>()(raw); });
    return tensor;
  }

  Owned<ort::ReleaseValue, ort::OrtValue> tensor(void* data, std::size_t bytes,
                                                 const std::vector<int64_t>& shape,
                                                 TensorElementType type) const {
    // An empty tensor still needs a valid address.
    static std::byte emptyTensor[8];
    ort::OrtValue* value = nullptr;
    if (auto failure = library_->take(library_->get<ort::CreateTensorWithDataAsOrtValue>()(
            library_->cpuMemory(), data != nullptr ? data : emptyTensor, bytes, shape.data(), shape.size(),
            ortType(type), &value))) {
      throw ModelRuntimeException(ModelRuntimeError::predictionFailed, failure->message);
    }
    return Owned<ort::ReleaseValue, ort::OrtValue>(value, {library_.get()});
  }

  // The session exists, so the file parsed: what fails here is no damage of it.
  void check(ort::OrtStatus* status, const std::string& file) const {
    if (auto failure = library_->take(status)) {
      auto error = sessionFailure(failure->code, failure->message, true);
      if (error == ModelRuntimeError::modelRefused) error = ModelRuntimeError::loadFailed;
      throw ModelRuntimeException(error, file + ": " + failure->message);
    }
  }

  std::vector<TensorDescription> describe(bool outputs, const std::string& file) const {
    std::size_t count = 0;
    check(outputs ? library_->get<ort::SessionGetOutputCount>()(session_.get(), &count)
                  : library_->get<ort::SessionGetInputCount>()(session_.get(), &count),
          file);
    ort::OrtAllocator* allocator = nullptr;
    check(library_->get<ort::GetAllocatorWithDefaultOptions>()(&allocator), file);
    std::vector<TensorDescription> descriptions;
    for (std::size_t i = 0; i < count; ++i) {
      TensorDescription description;
      char* name = nullptr;
      check(outputs ? library_->get<ort::SessionGetOutputName>()(session_.get(), i, allocator, &name)
                    : library_->get<ort::SessionGetInputName>()(session_.get(), i, allocator, &name),
            file);
      description.name = name;
      check(library_->get<ort::AllocatorFree>()(allocator, name), file);

      ort::OrtTypeInfo* rawInfo = nullptr;
      check(outputs ? library_->get<ort::SessionGetOutputTypeInfo>()(session_.get(), i, &rawInfo)
                    : library_->get<ort::SessionGetInputTypeInfo>()(session_.get(), i, &rawInfo),
            file);
      Owned<ort::ReleaseTypeInfo, ort::OrtTypeInfo> info(rawInfo, {library_.get()});
      const ort::OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
      check(library_->get<ort::CastTypeInfoToTensorInfo>()(info.get(), &tensorInfo), file);
      ort::ONNXTensorElementDataType rawType = ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
      if (tensorInfo != nullptr)
        check(library_->get<ort::GetTensorElementType>()(tensorInfo, &rawType), file);
      auto type = elementType(rawType);
      if (!type) {
        throw ModelRuntimeException(
            ModelRuntimeError::unsupportedModel,
            file + ": \"" + description.name + "\" is not a tensor of a supported type");
      }
      description.elementType = *type;
      std::size_t rank = 0;
      check(library_->get<ort::GetDimensionsCount>()(tensorInfo, &rank), file);
      description.shape.resize(rank);
      check(library_->get<ort::GetDimensions>()(tensorInfo, description.shape.data(), rank), file);
      descriptions.push_back(std::move(description));
    }
    return descriptions;
  }

  // A part of this model's graph as a model of its own, named after the file and `part`.
  std::unique_ptr<OnnxLoadedModel> fromMemory(const onnx::ModelProto& model, const std::string& part) const {
    std::string bytes;
    if (!model.SerializeToString(&bytes))
      throw ModelRuntimeException(ModelRuntimeError::loadFailed, source_->string() + part);
    const auto options = sessionOptions(*library_, options_);
    ort::OrtSession* session = nullptr;
    if (auto failure = library_->take(library_->get<ort::CreateSessionFromArray>()(
            library_->environment(), bytes.data(), bytes.size(), options.get(), &session))) {
      throw ModelRuntimeException(ModelRuntimeError::loadFailed, failure->message);
    }
    return std::make_unique<OnnxLoadedModel>(library_, Session(session, {library_.get()}),
                                             source_->string() + part, std::nullopt, options_);
  }

  static void declare(onnx::ValueInfoProto& value, const TensorDescription& description) {
    auto* tensor = value.mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(static_cast<int>(ortType(description.elementType)));
    auto* shape = tensor->mutable_shape();
    for (const int64_t d : description.shape) {
      auto* dimension = shape->add_dim();
      if (d >= 0) dimension->set_dim_value(d);
    }
  }

  std::shared_ptr<OnnxRuntimeLibrary> library_;
  Session session_;
  std::optional<std::filesystem::path> source_;
  foundation::ModelOptions options_;
  std::vector<TensorDescription> inputs_;
  std::vector<TensorDescription> outputs_;
};

}  // namespace

ModelRuntimeError sessionFailure(int ortErrorCode, std::string_view message, bool fileExists) {
  if (mentionsAny(message, {"bad_alloc", "failed to allocate", "out of memory", "cannot allocate memory"}))
    return ModelRuntimeError::outOfMemory;
  if (mentionsAny(message, {"external data", "external_data", "external initializer"}))
    return ModelRuntimeError::externalDataMissing;
  if (ortErrorCode == ort::ORT_NO_SUCHFILE)
    return fileExists ? ModelRuntimeError::externalDataMissing : ModelRuntimeError::modelFileMissing;
  if (ortErrorCode == ort::ORT_NOT_IMPLEMENTED ||
      mentionsAny(message,
                  {"no op registered", "could not find an implementation", "unsupported", "not implemented"}))
    return ModelRuntimeError::unsupportedModel;
  // An empty file parses as a model without a graph; the runtime says so in words only.
  if (ortErrorCode == ort::ORT_INVALID_PROTOBUF || ortErrorCode == ort::ORT_INVALID_GRAPH ||
      ortErrorCode == ort::ORT_NO_MODEL || mentionsAny(message, {"protobuf"}))
    return ModelRuntimeError::modelRefused;
  return ModelRuntimeError::loadFailed;
}

OnnxModelRuntime::OnnxModelRuntime(std::shared_ptr<OnnxRuntimeLibrary> library)
    : library_(std::move(library)) {}

std::unique_ptr<foundation::LoadedModel> OnnxModelRuntime::loadModel(
    const std::filesystem::path& file, const foundation::ModelOptions& options) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    throw ModelRuntimeException(ModelRuntimeError::modelFileMissing, file.string());
  }
  const auto settings = sessionOptions(*library_, options);
  ort::OrtSession* session = nullptr;
  if (auto failure = library_->take(library_->get<ort::CreateSession>()(library_->environment(), file.c_str(),
                                                                        settings.get(), &session))) {
    const bool fileExists = std::filesystem::is_regular_file(file, error);
    throw ModelRuntimeException(sessionFailure(failure->code, failure->message, fileExists),
                                file.string() + ": " + failure->message);
  }
  return std::make_unique<OnnxLoadedModel>(library_, OnnxLoadedModel::Session(session, {library_.get()}),
                                           file.string(), file, options);
}

}  // namespace vocalframe::platform
