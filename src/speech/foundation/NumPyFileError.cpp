#include "speech/foundation/NumPyFileError.h"

namespace vocalframe::foundation {
namespace {

const char* summary(NumPyFileError code) {
  switch (code) {
    case NumPyFileError::unreadable:
      return "cannot be read";
    case NumPyFileError::malformedArchive:
      return "is not a readable .npz archive";
    case NumPyFileError::unsupportedArchive:
      return "uses an archive feature that is not supported";
    case NumPyFileError::malformedArray:
      return "is not a readable NumPy array";
    case NumPyFileError::unsupportedArray:
      return "holds an array type that is not supported";
    case NumPyFileError::missingArray:
      return "lacks an expected array";
    case NumPyFileError::tooLarge:
      return "holds more array data than expected";
  }
  return "cannot be read";
}

}  // namespace

NumPyFileException::NumPyFileException(NumPyFileError code, const std::string& file,
                                       const std::string& problem)
    : PackageError(code, file + " " + summary(code) + ": " + problem) {}

}  // namespace vocalframe::foundation
