#pragma once
// A floating-point array as NumPy stores it in a ".npy" file: the format's
// header (element type, memory order, shape) and the raw values after it. The
// values come back as 64-bit floats in row-major order whatever order the file
// keeps. The cost is linear in the file's size: a shape of more dimensions than
// NumPy allows, or one that claims more values than the bytes hold, is refused
// before anything is allocated. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vocalframe::foundation {

struct NumPyArray {
  // NumPy's own limit on the number of dimensions.
  static constexpr std::size_t kMaxDimensions = 64;

  std::vector<std::int64_t> shape;  // empty for a scalar
  std::vector<double> values;       // row-major

  // Reads one ".npy" file's bytes; `file` names it in errors. Takes
  // little-endian float32 ("<f4") and float64 ("<f8") in either memory order.
  // Throws `NumPyFileException` (malformedArray, unsupportedArray).
  static NumPyArray parse(std::string_view bytes, const std::string& file);
};

}  // namespace vocalframe::foundation
