#pragma once
// Reads the arrays of a NumPy ".npz" archive: a zip container (as NumPy's
// `savez` and `savez_compressed` write it: stored or deflated members, with or
// without zip64 size records) whose members are ".npy" files. Every offset and
// size is checked against the file, each member's checksum is verified, and a
// deflated member may not inflate beyond the size its directory entry declares,
// so a hostile archive costs time and memory linear in its size. Any thread.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "speech/foundation/NumPyArray.h"

namespace vocalframe::foundation {

class NpzArchive {
 public:
  // Throws `NumPyFileException`; `unreadable` when the file cannot be read.
  static NpzArchive read(const std::filesystem::path& file);
  // `file` names the bytes in errors.
  static NpzArchive parse(std::string_view bytes, const std::string& file);

  // Arrays by name, without the ".npy" of their member.
  const std::map<std::string, NumPyArray>& arrays() const { return arrays_; }
  // The array `name` with exactly `shape`; throws `NumPyFileException` (missingArray).
  const NumPyArray& array(const std::string& name, const std::vector<std::int64_t>& shape) const;

 private:
  std::string file_;
  std::map<std::string, NumPyArray> arrays_;
};

}  // namespace vocalframe::foundation
