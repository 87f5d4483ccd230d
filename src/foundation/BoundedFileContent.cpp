#include "foundation/BoundedFileContent.h"

#include <fstream>

namespace tavrin::foundation {

BoundedFileContent readBoundedFile(const std::filesystem::path& path, std::size_t limit) {
  using State = BoundedFileContent::State;
  std::error_code error;
  if (std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found) return {};
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {State::unreadable, {}, "the file could not be read"};
  if (size > limit) {
    return {State::unreadable,
            {},
            "the file holds " + std::to_string(size) + " bytes, at most " + std::to_string(limit)};
  }
  std::ifstream stream{path, std::ios::binary};
  std::string text(size, '\0');
  stream.read(text.data(), static_cast<std::streamsize>(size));
  if (!stream.is_open() || stream.bad()) return {State::unreadable, {}, "the file could not be read"};
  text.resize(static_cast<std::size_t>(stream.gcount()));
  return {State::read, std::move(text), {}};
}

}  // namespace tavrin::foundation
