#include "speech/foundation/PartValidator.h"

#include <chrono>

#include "foundation/AtomicFile.h"
#include "foundation/DateForms.h"
#include "foundation/FileTail.h"
#include "speech/foundation/HubAnswers.h"

namespace vocalframe::foundation::PartValidator {
namespace {

namespace fs = std::filesystem;

// Longer texts are no tag of the hub's (a quoted hash): what is there was not written by us.
constexpr std::size_t kMaxValidatorBytes = 256;

// A quoted tag, or a date (the date's strength was judged when the answer came).
bool isStrongValidator(const std::string& text) {
  if (HubAnswers::isStrongEntityTag(text)) return true;
  const auto now =
      std::chrono::time_point_cast<tavrin::foundation::WallTime::duration>(std::chrono::system_clock::now());
  return tavrin::foundation::parseHttpDate(text, now).has_value();
}

}  // namespace

fs::path beside(const fs::path& part) {
  fs::path path = part;
  return path += ".validator";
}

std::optional<std::string> kept(const fs::path& part) {
  const auto tail = tavrin::foundation::readFileTail(beside(part), kMaxValidatorBytes);
  if (!tail || tail->cut || !isStrongValidator(tail->bytes)) return std::nullopt;
  return tail->bytes;
}

void keep(const fs::path& part, const std::optional<std::string>& validator) {
  const fs::path path = beside(part);
  std::error_code ignored;
  if (!validator || !isStrongValidator(*validator) || validator->size() > kMaxValidatorBytes) {
    fs::remove(path, ignored);
    return;
  }
  if (fs::is_symlink(fs::symlink_status(path, ignored))) fs::remove(path);
  tavrin::foundation::writeFileAtomically(path, *validator);
}

}  // namespace vocalframe::foundation::PartValidator
