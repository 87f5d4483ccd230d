// A stand-in for a runtime library too old for us: it has the entry point, but
// its GetApi answers no function table for the version we ask. Test code only.

#include "platform/onnxruntime/OrtCApi.h"

namespace {

const void* noTable(uint32_t) { return nullptr; }
const char* version() { return "1.1.0"; }

const vocalframe::platform::ort::OrtApiBase base{noTable, version};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vocalframe::platform::ort::OrtApiBase*
OrtGetApiBase() {
  return &base;
}
