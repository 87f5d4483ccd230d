#pragma once
// Writing NumPy's array files in tests: ".npy" bytes and ".npz" zip containers
// as NumPy lays them out, with switches that spoil one field at a time. Test
// code only.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/Deflated.h"

namespace vocalframe::testing {

inline std::string littleEndianBytes(std::uint64_t value, std::size_t width) {
  std::string bytes;
  for (std::size_t i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

template <typename Element>
inline std::string valueBytes(const std::vector<Element>& values) {
  std::string bytes(values.size() * sizeof(Element), '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// A version 1.0 ".npy" file with the given header text and data.
inline std::string npy(const std::string& header, const std::string& data) {
  return std::string("\x93NUMPY\x01\x00", 8) + littleEndianBytes(header.size(), 2) + header + data;
}

// A float64 array; `shape` as Python writes a tuple, e.g. "(2, 3)" or "(4,)".
inline std::string npyF8(const std::string& shape, const std::vector<double>& values, bool fortran = false) {
  return npy("{'descr': '<f8', 'fortran_order': " + std::string(fortran ? "True" : "False") +
                 ", 'shape': " + shape + ", }",
             valueBytes(values));
}

// Raw deflate data that holds `content` in uncompressed blocks of up to 65535 bytes.
inline std::string storedDeflateBlocks(const std::string& content) {
  std::string blocks;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(content.size() - at, 0xFFFF);
    const bool last = at + length == content.size();
    blocks += std::string(1, last ? '\x01' : '\x00') + littleEndianBytes(length, 2) +
              littleEndianBytes(~length & 0xFFFF, 2) + content.substr(at, length);
    at += length;
  } while (at < content.size());
  return blocks;
}

// Raw deflate data of `content` at zlib's best compression, as savez_compressed writes it.
inline std::string rawDeflate(const std::string& content) {
  return tavrin::testsupport::deflated(content, Z_BEST_COMPRESSION, -MAX_WBITS);
}

struct ZipMember {
  ZipMember(std::string name, std::string content, bool deflated = false)
      : name(std::move(name)), content(std::move(content)), deflated(deflated) {}

  std::string name, content;
  bool deflated = false;
  std::int64_t declaredSize = -1;  // the content's size unless set
  std::string stored;              // the stored bytes, when not derived from the content
  std::uint16_t method = 0;        // the method, when not derived from `deflated`
  int sharesWith = -1;             // the earlier member whose stored bytes the entry points at
  bool zip64 = false;              // the directory entry keeps its sizes and offset in a zip64 record
};

// A zip container as NumPy writes it, without the zip64 records small files do not need.
inline std::string zip(const std::vector<ZipMember>& members) {
  std::string local, directory;
  std::vector<std::size_t> offsets;
  for (const ZipMember& member : members) {
    const std::string stored = !member.stored.empty() ? member.stored
                               : member.deflated      ? storedDeflateBlocks(member.content)
                                                      : member.content;
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(member.content.data()), member.content.size());
    const std::uint64_t size = member.declaredSize < 0 ? member.content.size() : member.declaredSize;
    const std::uint16_t method = member.method != 0 ? member.method : member.deflated ? 8 : 0;
    const auto fields = [&](std::uint64_t compressed, std::uint64_t declared, std::size_t extra) {
      return littleEndianBytes(20, 2) + littleEndianBytes(0, 2) + littleEndianBytes(method, 2) +
             littleEndianBytes(0, 4) + littleEndianBytes(crc, 4) + littleEndianBytes(compressed, 4) +
             littleEndianBytes(declared, 4) + littleEndianBytes(member.name.size(), 2) +
             littleEndianBytes(extra, 2);
    };
    offsets.push_back(member.sharesWith < 0 ? local.size()
                                            : offsets[static_cast<std::size_t>(member.sharesWith)]);
    constexpr std::uint64_t kMarker = 0xFFFFFFFF;
    const std::string zip64Record = littleEndianBytes(1, 2) + littleEndianBytes(24, 2) +
                                    littleEndianBytes(size, 8) + littleEndianBytes(stored.size(), 8) +
                                    littleEndianBytes(offsets.back(), 8);
    directory +=
        littleEndianBytes(0x02014b50, 4) + littleEndianBytes(20, 2) +
        (member.zip64 ? fields(kMarker, kMarker, zip64Record.size()) : fields(stored.size(), size, 0)) +
        littleEndianBytes(0, 2) + littleEndianBytes(0, 2) + littleEndianBytes(0, 2) +
        littleEndianBytes(0, 4) + littleEndianBytes(member.zip64 ? kMarker : offsets.back(), 4) +
        member.name + (member.zip64 ? zip64Record : "");
    if (member.sharesWith < 0)
      local += littleEndianBytes(0x04034b50, 4) + fields(stored.size(), size, 0) + member.name + stored;
  }
  return local + directory + littleEndianBytes(0x06054b50, 4) + littleEndianBytes(0, 4) +
         littleEndianBytes(members.size(), 2) + littleEndianBytes(members.size(), 2) +
         littleEndianBytes(directory.size(), 4) + littleEndianBytes(local.size(), 4) +
         littleEndianBytes(0, 2);
}

}  // namespace vocalframe::testing
