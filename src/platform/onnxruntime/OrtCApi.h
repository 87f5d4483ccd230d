#pragma once
// Our own declaration of the part of ONNX Runtime's C API that the speech
// package calls. The runtime comes as a prebuilt library without a header and
// without a Debian package, so the few types, codes and function-table slots we
// use are declared here and nowhere else. Only the loader and the ONNX model
// runtime include this file.

#include <cstddef>
#include <cstdint>

namespace vocalframe::platform::ort {

// Opaque handles owned by the runtime.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;
struct OrtRunOptions;

enum OrtErrorCode : int {
  ORT_OK = 0,
  ORT_FAIL = 1,
  ORT_INVALID_ARGUMENT = 2,
  ORT_NO_SUCHFILE = 3,
  ORT_NO_MODEL = 4,
  ORT_ENGINE_ERROR = 5,
  ORT_RUNTIME_EXCEPTION = 6,
  ORT_INVALID_PROTOBUF = 7,
  ORT_MODEL_LOADED = 8,
  ORT_NOT_IMPLEMENTED = 9,
  ORT_INVALID_GRAPH = 10,
  ORT_EP_FAIL = 11,
};

enum OrtLoggingLevel : int {
  ORT_LOGGING_LEVEL_VERBOSE = 0,
  ORT_LOGGING_LEVEL_INFO = 1,
  ORT_LOGGING_LEVEL_WARNING = 2,
  ORT_LOGGING_LEVEL_ERROR = 3,
  ORT_LOGGING_LEVEL_FATAL = 4,
};

enum ONNXTensorElementDataType : int {
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32 = 6,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL = 9,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16 = 10,
};

enum OrtAllocatorType : int { OrtDeviceAllocator = 0, OrtArenaAllocator = 1 };
enum OrtMemType : int { OrtMemTypeDefault = 0 };

// The runtime's entry point, the one exported symbol we look up.
struct OrtApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};
using OrtGetApiBaseFn = const OrtApiBase* (*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";

// The function table only grows at its end from one API version to the next,
// so each function keeps its slot. We ask for the lowest version that has every
// slot below (AddSessionConfigEntry arrived in version 4).
inline constexpr uint32_t kApiVersion = 4;

using AnyFunction = void (*)();

template <std::size_t Index, typename Function>
struct Slot {
  static constexpr std::size_t index = Index;
  using Type = Function;
};

using GetErrorCode = Slot<1, OrtErrorCode (*)(const OrtStatus*)>;
using GetErrorMessage = Slot<2, const char* (*)(const OrtStatus*)>;
using CreateEnv = Slot<3, OrtStatus* (*)(OrtLoggingLevel, const char*, OrtEnv**)>;
using DisableTelemetryEvents = Slot<6, OrtStatus* (*)(const OrtEnv*)>;
using CreateSession =
    Slot<7, OrtStatus* (*)(const OrtEnv*, const char*, const OrtSessionOptions*, OrtSession**)>;
using CreateSessionFromArray =
    Slot<8, OrtStatus* (*)(const OrtEnv*, const void*, std::size_t, const OrtSessionOptions*, OrtSession**)>;
using Run =
    Slot<9, OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*,
                           std::size_t, const char* const*, std::size_t, OrtValue**)>;
using CreateSessionOptions = Slot<10, OrtStatus* (*)(OrtSessionOptions**)>;
using SetIntraOpNumThreads = Slot<24, OrtStatus* (*)(OrtSessionOptions*, int)>;
using SessionGetInputCount = Slot<30, OrtStatus* (*)(const OrtSession*, std::size_t*)>;
using SessionGetOutputCount = Slot<31, OrtStatus* (*)(const OrtSession*, std::size_t*)>;
using SessionGetInputTypeInfo = Slot<33, OrtStatus* (*)(const OrtSession*, std::size_t, OrtTypeInfo**)>;
using SessionGetOutputTypeInfo = Slot<34, OrtStatus* (*)(const OrtSession*, std::size_t, OrtTypeInfo**)>;
using SessionGetInputName = Slot<36, OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**)>;
using SessionGetOutputName = Slot<37, OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**)>;
using CreateTensorWithDataAsOrtValue =
    Slot<49, OrtStatus* (*)(const OrtMemoryInfo*, void*, std::size_t, const int64_t*, std::size_t,
                            ONNXTensorElementDataType, OrtValue**)>;
using GetTensorMutableData = Slot<51, OrtStatus* (*)(OrtValue*, void**)>;
using CastTypeInfoToTensorInfo =
    Slot<55, OrtStatus* (*)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo**)>;
using GetTensorElementType =
    Slot<60, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, ONNXTensorElementDataType*)>;
using GetDimensionsCount = Slot<61, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t*)>;
using GetDimensions = Slot<62, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int64_t*, std::size_t)>;
using GetTensorTypeAndShape = Slot<65, OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo**)>;
using CreateCpuMemoryInfo = Slot<69, OrtStatus* (*)(OrtAllocatorType, OrtMemType, OrtMemoryInfo**)>;
using AllocatorFree = Slot<76, OrtStatus* (*)(OrtAllocator*, void*)>;
using GetAllocatorWithDefaultOptions = Slot<78, OrtStatus* (*)(OrtAllocator**)>;
using ReleaseEnv = Slot<92, void (*)(OrtEnv*)>;
using ReleaseStatus = Slot<93, void (*)(OrtStatus*)>;
using ReleaseMemoryInfo = Slot<94, void (*)(OrtMemoryInfo*)>;
using ReleaseSession = Slot<95, void (*)(OrtSession*)>;
using ReleaseValue = Slot<96, void (*)(OrtValue*)>;
using ReleaseTypeInfo = Slot<98, void (*)(OrtTypeInfo*)>;
using ReleaseTensorTypeAndShapeInfo = Slot<99, void (*)(OrtTensorTypeAndShapeInfo*)>;
using ReleaseSessionOptions = Slot<100, void (*)(OrtSessionOptions*)>;
using AddSessionConfigEntry = Slot<130, OrtStatus* (*)(OrtSessionOptions*, const char*, const char*)>;

// The function in a slot of the table that GetApi returned.
template <typename S>
typename S::Type function(const void* table) {
  return reinterpret_cast<typename S::Type>(static_cast<const AnyFunction*>(table)[S::index]);
}

}  // namespace vocalframe::platform::ort
