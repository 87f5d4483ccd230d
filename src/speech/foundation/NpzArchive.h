#pragma once
// Reads the arrays of a NumPy ".npz" archive: a zip container (as NumPy's
// `savez` and `savez_compressed` write it: stored or deflated members, with or
// without zip64 size records) whose members are ".npy" files. Every offset and
// size is checked against the file, each member's checksum is verified, the array
// members together may declare no more bytes than the caller's limit (what all the
// arrays it expects take), and no member is read beyond the size it declares (a deflated
// one inflating, a stored one copied), so a hostile archive costs time linear in its size and memory bounded
// by the limit, however many members it holds. Any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "speech/foundation/NumPyArray.h"

namespace vocalframe::foundation {

class NpzArchive {
 public:
  // Throws `NumPyFileException`; `unreadable` when the file cannot be read, `tooLarge`
  // when the array members together declare more than `byteLimit` bytes.
  static NpzArchive read(const std::filesystem::path& file, std::uint64_t byteLimit);
  // `file` names the bytes in errors.
  static NpzArchive parse(std::string_view bytes, const std::string& file, std::uint64_t byteLimit);

  // Arrays by name, without the ".npy" of their member.
  const std::map<std::string, NumPyArray>& arrays() const { return arrays_; }
  // The array `name` with exactly `shape`; throws `NumPyFileException` (missingArray).
  const NumPyArray& array(const std::string& name, const std::vector<std::int64_t>& shape) const;

 private:
  std::string file_;
  std::map<std::string, NumPyArray> arrays_;
};

}  // namespace vocalframe::foundation
