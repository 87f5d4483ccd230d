// Feeds arbitrary bytes, as a downloaded PLDA archive could hold, to the NumPy ".npz"
// reader with the PLDA reader's member limit. It may only give arrays or refuse with its
// file error; anything else (a crash, a sanitizer report, another exception, an allocation
// beyond a few times that limit, which fuzz/run-all sets for this target) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "speech/foundation/ModelNames.h"
#include "speech/foundation/NpzArchive.h"
#include "speech/foundation/NumPyFileError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto archive = vocalframe::foundation::NpzArchive::parse(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.npz",
        vocalframe::foundation::ModelNames::PLDA::maxArchiveBytes);
    for (const auto& [name, array] : archive.arrays()) (void)array;
  } catch (const vocalframe::foundation::NumPyFileException&) {
  }
  return 0;
}
