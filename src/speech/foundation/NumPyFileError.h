#pragma once
// The failures of reading NumPy's array files (".npy", and ".npz" archives of
// them), thrown as `NumPyFileException` with the case and a description that
// names the file and what is wrong with it. Any thread.

#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

enum class NumPyFileError {
  unreadable,          // the file cannot be opened or read
  malformedArchive,    // the zip container is cut short, inconsistent or corrupt
  unsupportedArchive,  // a container feature the reader does not take (encryption, another compression)
  malformedArray,      // the array header is not NumPy's, or its data does not fit its shape
  unsupportedArray,    // an element type other than little-endian float32 or float64
  missingArray,        // the archive lacks an array the caller needs, or holds another shape
  tooLarge,            // the array members declare more bytes than the caller expects its arrays to take
};

class NumPyFileException : public PackageError<NumPyFileError> {
 public:
  // `file` names the file (and, inside an archive, the member) in the description.
  NumPyFileException(NumPyFileError code, const std::string& file, const std::string& problem);
};

}  // namespace vocalframe::foundation
