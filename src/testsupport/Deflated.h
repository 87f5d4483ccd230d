#pragma once
// zlib's deflate of a whole buffer in one call, for test data: `windowBits` picks the framing
// as zlib's deflateInit2 takes it (negative: raw deflate, as zip and npz members hold it;
// 16 added: gzip, as an HTTP body with that content coding).

#include <zlib.h>

#include <string>

namespace tavrin::testsupport {

inline std::string deflated(const std::string& bytes, int level, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace tavrin::testsupport
