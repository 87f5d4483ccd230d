#include "speech/foundation/PartValidator.h"

#include <algorithm>

#include "foundation/AtomicFile.h"
#include "foundation/FileTail.h"

namespace vocalframe::foundation::PartValidator {
namespace {

namespace fs = std::filesystem;

// Longer texts are no tag of the hub's (a quoted hash): what is there was not written by us.
constexpr std::size_t kMaxValidatorBytes = 256;

bool isStrongTag(const std::string& text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
         std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

fs::path beside(const fs::path& part) {
  fs::path path = part;
  return path += ".validator";
}

std::optional<std::string> kept(const fs::path& part) {
  const auto tail = tavrin::foundation::readFileTail(beside(part), kMaxValidatorBytes);
  if (!tail || tail->cut || !isStrongTag(tail->bytes)) return std::nullopt;
  return tail->bytes;
}

void keep(const fs::path& part, const std::optional<std::string>& validator) {
  const fs::path path = beside(part);
  std::error_code ignored;
  if (!validator || !isStrongTag(*validator) || validator->size() > kMaxValidatorBytes) {
    fs::remove(path, ignored);
    return;
  }
  if (fs::is_symlink(fs::symlink_status(path, ignored))) fs::remove(path);
  tavrin::foundation::writeFileAtomically(path, *validator);
}

}  // namespace vocalframe::foundation::PartValidator
