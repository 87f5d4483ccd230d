// A process of its own that loads the runtime library through our runtime layer and makes a
// session of each model file it is given, printing "<file>: loaded" or "<file>: <the load's
// error>" for each; a test gives it a fresh home and looks at what the runtime left there.
// Exits 0 once the library loaded, 1 when it did not, 2 without a library. Test code only.
// Usage: onnxruntime_probe <library> [<model file>...]

#include <cstdio>
#include <exception>

#include "platform/onnxruntime/OnnxModelRuntime.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  try {
    vocalframe::platform::OnnxModelRuntime runtime(vocalframe::platform::OnnxRuntimeLibrary::load(argv[1]));
    for (int i = 2; i < argc; ++i) {
      try {
        runtime.loadModel(argv[i], {});
        std::printf("%s: loaded\n", argv[i]);
      } catch (const std::exception& error) {
        std::printf("%s: %s\n", argv[i], error.what());
      }
    }
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 1;
  }
  return 0;
}
