#include "speech/foundation/NpzArchive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <system_error>

#include "speech/foundation/NumPyFileError.h"
#include "speech/foundation/RawSampleFile.h"

namespace vocalframe::foundation {
namespace {

constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 0x0001;

struct Member {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
};

// Bounds-checked little-endian reads of the container's records.
class ZipReader {
 public:
  ZipReader(std::string_view bytes, const std::string& file) : bytes_(bytes), file_(file) {}

  [[noreturn]] void fail(NumPyFileError code, const std::string& problem) const {
    throw NumPyFileException(code, file_, problem);
  }

  std::string_view slice(std::uint64_t at, std::uint64_t length) const {
    if (at > bytes_.size() || length > bytes_.size() - at)
      fail(NumPyFileError::malformedArchive, "a record points past the end of the file");
    return bytes_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
  }

  std::uint64_t number(std::uint64_t at, std::size_t width) const {
    const std::string_view raw = slice(at, width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(raw[i])) << (8 * i);
    return value;
  }

  std::uint64_t endOfDirectory() const {
    if (bytes_.size() < kEndOfDirectorySize)
      fail(NumPyFileError::malformedArchive, "too short for a zip archive");
    const std::size_t last = bytes_.size() - kEndOfDirectorySize;
    const std::size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
    for (std::size_t at = last + 1; at-- > first;) {
      if (number(at, 4) == kEndOfDirectorySignature &&
          at + kEndOfDirectorySize + number(at + 20, 2) <= bytes_.size())
        return at;
    }
    fail(NumPyFileError::malformedArchive, "no zip end-of-directory record");
  }

  std::vector<Member> directory() const {
    const std::uint64_t end = endOfDirectory();
    if (number(end + 4, 2) != 0 || number(end + 6, 2) != 0)
      fail(NumPyFileError::unsupportedArchive, "a multi-part archive");
    const std::uint64_t count = number(end + 10, 2);
    const std::uint64_t size = number(end + 12, 4);
    const std::uint64_t offset = number(end + 16, 4);
    if (count == 0xFFFF || size == kZip64Marker || offset == kZip64Marker)
      fail(NumPyFileError::unsupportedArchive, "a zip64 directory");
    const std::string_view entries = slice(offset, size);
    std::vector<Member> members;
    std::uint64_t at = offset;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (at + kDirectoryEntrySize > offset + entries.size() || number(at, 4) != kDirectoryEntrySignature)
        fail(NumPyFileError::malformedArchive, "a broken directory entry");
      members.push_back(entry(at));
      at += kDirectoryEntrySize + number(at + 28, 2) + number(at + 30, 2) + number(at + 32, 2);
    }
    if (at > offset + entries.size())
      fail(NumPyFileError::malformedArchive, "the directory overruns its size");
    return members;
  }

  // The member's stored bytes, after its local header.
  std::string_view stored(const Member& member) const {
    if (number(member.localOffset, 4) != kLocalHeaderSignature)
      fail(NumPyFileError::malformedArchive, "no local header for " + member.name);
    const std::uint64_t start = member.localOffset + kLocalHeaderSize + number(member.localOffset + 26, 2) +
                                number(member.localOffset + 28, 2);
    return slice(start, member.compressedSize);
  }

 private:
  Member entry(std::uint64_t at) const {
    Member member;
    member.flags = static_cast<std::uint16_t>(number(at + 8, 2));
    member.method = static_cast<std::uint16_t>(number(at + 10, 2));
    member.crc = static_cast<std::uint32_t>(number(at + 16, 4));
    member.compressedSize = number(at + 20, 4);
    member.size = number(at + 24, 4);
    member.localOffset = number(at + 42, 4);
    const std::uint64_t nameLength = number(at + 28, 2);
    member.name = std::string(slice(at + kDirectoryEntrySize, nameLength));
    readZip64Sizes(slice(at + kDirectoryEntrySize + nameLength, number(at + 30, 2)), member);
    return member;
  }

  // Sizes and offsets too large for their 32-bit fields are in the zip64 extra
  // field, in this order, only for the fields that hold the marker.
  void readZip64Sizes(std::string_view extra, Member& member) const {
    const ZipReader fields(extra, file_);
    for (std::uint64_t at = 0; at + 4 <= extra.size();) {
      const std::uint64_t id = fields.number(at, 2);
      const std::uint64_t length = fields.number(at + 2, 2);
      if (id == kZip64ExtraId) {
        std::uint64_t field = at + 4;
        for (std::uint64_t* value : {&member.size, &member.compressedSize, &member.localOffset}) {
          if (*value != kZip64Marker) continue;
          if (field + 8 > at + 4 + length) fail(NumPyFileError::malformedArchive, "a short zip64 record");
          *value = fields.number(field, 8);
          field += 8;
        }
      }
      at += 4 + length;
    }
  }

  std::string_view bytes_;
  const std::string& file_;
};

// Ends the inflate stream however the member's reading ends.
class InflateStream {
 public:
  InflateStream() {
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~InflateStream() { inflateEnd(&stream); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  z_stream stream{};
};

// The raw deflate data of `member` inflated. Memory grows only with what was
// produced, and never beyond the member's declared size.
std::string inflated(const ZipReader& zip, const Member& member, std::string_view compressed) {
  if (compressed.size() > UINT_MAX)
    zip.fail(NumPyFileError::unsupportedArchive, member.name + " is too large");
  InflateStream inflater;
  z_stream& stream = inflater.stream;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string content;
  std::array<char, 1 << 16> chunk;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      zip.fail(NumPyFileError::malformedArchive, member.name + " has corrupt compressed data");
    const std::size_t produced = chunk.size() - stream.avail_out;
    if (produced > member.size - content.size())
      zip.fail(NumPyFileError::malformedArchive, member.name + " inflates beyond its declared size");
    content.append(chunk.data(), produced);
  }
  return content;
}

std::string content(const ZipReader& zip, const Member& member) {
  if (member.flags & kEncryptedFlag)
    zip.fail(NumPyFileError::unsupportedArchive, member.name + " is encrypted");
  const std::string_view stored = zip.stored(member);
  std::string bytes;
  if (member.method == kStored) {
    // Compared before a byte is copied: only the declared size was held to the limit.
    if (stored.size() != member.size)
      zip.fail(NumPyFileError::malformedArchive,
               member.name + " does not hold its declared size: it stores " + std::to_string(stored.size()) +
                   " bytes, its headers declare " + std::to_string(member.size));
    bytes = std::string(stored);
  } else if (member.method == kDeflated) {
    bytes = inflated(zip, member, stored);
  } else {
    zip.fail(NumPyFileError::unsupportedArchive,
             member.name + " uses compression method " + std::to_string(member.method));
  }
  if (bytes.size() != member.size)
    zip.fail(NumPyFileError::malformedArchive, member.name + " does not hold its declared size");
  if (crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) != member.crc)
    zip.fail(NumPyFileError::malformedArchive, member.name + " fails its checksum");
  return bytes;
}

constexpr std::string_view kArraySuffix = ".npy";

bool isArray(const Member& member) { return member.name.ends_with(kArraySuffix); }

// Refused before anything is inflated: a small file may declare gigabytes, honestly, in
// one member or spread over thousands that each look modest.
void requireWithinLimit(const ZipReader& zip, const std::vector<Member>& members, std::uint64_t byteLimit) {
  std::uint64_t declared = 0;
  for (const Member& member : members) {
    if (!isArray(member)) continue;
    if (member.size > byteLimit - declared)
      zip.fail(NumPyFileError::tooLarge, member.name + " declares " + std::to_string(member.size) +
                                             " bytes, taking the arrays past the " +
                                             std::to_string(byteLimit) + " they may take together");
    declared += member.size;
  }
}

// As NumPy prints a shape, so a message matches what its writer saw.
std::string numpyShapeText(const std::vector<std::int64_t>& shape) {
  std::string text = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + (shape.size() == 1 ? ",)" : ")");
}

}  // namespace

NpzArchive NpzArchive::read(const std::filesystem::path& file, std::uint64_t byteLimit) {
  std::shared_ptr<const MappedBytes> mapped;
  try {
    mapped = mapReadOnly(file);
  } catch (const std::system_error& error) {
    throw NumPyFileException(NumPyFileError::unreadable, file.string(), error.code().message());
  }
  const auto bytes = mapped->bytes();
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string(),
               byteLimit);
}

NpzArchive NpzArchive::parse(std::string_view bytes, const std::string& file, std::uint64_t byteLimit) {
  const ZipReader zip(bytes, file);
  NpzArchive archive;
  archive.file_ = file;
  const std::vector<Member> members = zip.directory();
  requireWithinLimit(zip, members, byteLimit);
  // Members that share stored bytes would let a small file inflate many times over;
  // with every member's bytes counted once, the work stays linear in the file's size.
  std::uint64_t storedTotal = 0;
  for (const Member& member : members) {
    storedTotal += kLocalHeaderSize + std::min<std::uint64_t>(member.compressedSize, bytes.size());
    if (storedTotal > bytes.size())
      zip.fail(NumPyFileError::malformedArchive, "the members claim more bytes than the file holds");
    if (!isArray(member)) continue;
    const std::string name = member.name.substr(0, member.name.size() - kArraySuffix.size());
    if (archive.arrays_.contains(name))
      zip.fail(NumPyFileError::malformedArchive, "two members named " + member.name);
    archive.arrays_.emplace(name, NumPyArray::parse(content(zip, member), file + " (" + member.name + ")"));
  }
  return archive;
}

const NumPyArray& NpzArchive::array(const std::string& name, const std::vector<std::int64_t>& shape) const {
  const auto found = arrays_.find(name);
  if (found == arrays_.end())
    throw NumPyFileException(NumPyFileError::missingArray, file_, "no array '" + name + "'");
  if (found->second.shape != shape)
    throw NumPyFileException(NumPyFileError::missingArray, file_,
                             "array '" + name + "' has shape " + numpyShapeText(found->second.shape) +
                                 ", expected " + numpyShapeText(shape));
  return found->second;
}

}  // namespace vocalframe::foundation
