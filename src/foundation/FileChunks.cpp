#include "foundation/FileChunks.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace tavrin::foundation {

void forEachChunkOfFile(const std::filesystem::path& path,
                        const std::function<void(std::span<const std::uint8_t>)>& take) {
  const auto fail = [&path](int error) {
    throw std::filesystem::filesystem_error("cannot read file for its digest", path,
                                            std::error_code{error, std::generic_category()});
  };
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file{std::fopen(path.c_str(), "rb"), &std::fclose};
  if (!file) fail(errno);
  std::vector<std::uint8_t> buffer(1 << 16);
  while (true) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
    take(std::span{buffer.data(), count});
    if (count < buffer.size()) {
      if (std::ferror(file.get())) fail(errno != 0 ? errno : EIO);
      break;
    }
  }
}

}  // namespace tavrin::foundation
