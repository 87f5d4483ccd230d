#include "foundation/FileUserDefaults.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include "foundation/AtomicFile.h"
#include "foundation/Base64.h"
#include "foundation/DateForms.h"
#include "foundation/JsonWriter.h"

namespace tavrin::foundation {

struct FileUserDefaults::Writer {
  std::filesystem::path file;
  ProblemSink problems;
  std::atomic<bool> pending{false};
  std::mutex mutex;
  bool enabled = true;        // guarded by mutex; off when the file could be neither read nor moved aside
  std::uint64_t written = 0;  // guarded by mutex; the change count the file holds

  void report(UserDefaultsProblem problem) const {
    if (problems) problems(problem);
  }
};

namespace {

// The file holds one JSON object; each member is one key, holding a one-member
// object whose name says the value's type: {"pillVisible":{"bool":true}}.
constexpr std::string_view kBool = "bool";
constexpr std::string_view kInteger = "integer";
constexpr std::string_view kNumber = "number";
constexpr std::string_view kText = "text";
constexpr std::string_view kTextList = "textList";
constexpr std::string_view kData = "data";
constexpr std::string_view kJson = "json";

Json tagged(std::string_view tag, Json value) { return Json::object({{std::string{tag}, std::move(value)}}); }

Json numberJson(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

std::optional<double> numberFromJson(const Json& json) {
  if (json.is_number()) return json.get<double>();
  if (json == "nan") return std::nan("");
  if (json == "inf") return HUGE_VAL;
  if (json == "-inf") return -HUGE_VAL;
  return std::nullopt;
}

Json encodeValue(const UserDefaultsValue& value) {
  switch (value.index()) {
    case 0:
      return tagged(kBool, std::get<bool>(value));
    case 1:
      return tagged(kInteger, std::get<std::int64_t>(value));
    case 2:
      return tagged(kNumber, numberJson(std::get<double>(value)));
    case 3:
      return tagged(kText, std::get<std::string>(value));
    case 4:
      return tagged(kTextList, std::get<std::vector<std::string>>(value));
    case 5:
      return tagged(kData, base64Encode(std::get<UserDefaultsData>(value)));
    default:
      return tagged(kJson, std::get<Json>(value));
  }
}

std::optional<UserDefaultsValue> decodeValue(const Json& json) {
  if (!json.is_object() || json.size() != 1) return std::nullopt;
  const auto& [tag, value] = *json.get_ref<const Json::object_t&>().begin();
  if (tag == kBool && value.is_boolean()) return value.get<bool>();
  if (tag == kInteger && value.is_number_integer() && !value.is_number_unsigned())
    return value.get<std::int64_t>();
  if (tag == kInteger && value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return value.get<std::int64_t>();
  }
  if (tag == kNumber) {
    if (const auto number = numberFromJson(value)) return *number;
  }
  if (tag == kText && value.is_string()) return value.get<std::string>();
  if (tag == kTextList && value.is_array()) {
    std::vector<std::string> texts;
    for (const Json& element : value) {
      if (!element.is_string()) return std::nullopt;
      texts.push_back(element.get<std::string>());
    }
    return texts;
  }
  if (tag == kData && value.is_string()) {
    if (auto bytes = base64Decode(value.get_ref<const std::string&>())) return std::move(*bytes);
  }
  if (tag == kJson) return value;
  return std::nullopt;
}

std::string encodeFile(const std::map<std::string, UserDefaultsValue, std::less<>>& values) {
  // Keys come out of the map in sorted order; JSON values keep their own member order.
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = encodeValue(value);
  return writeJson(object, JsonWriteStyle{.pretty = true}) + "\n";
}

// The values of a file's content, or a description of what is wrong with it.
std::variant<std::map<std::string, UserDefaultsValue, std::less<>>, std::string> decodeFile(
    std::string_view text) {
  Json object;
  try {
    object = parseJson(text);
  } catch (const JsonDecodingError& error) {
    return std::string{error.what()};
  }
  if (!object.is_object()) return std::string{"the file does not hold a JSON object"};
  std::map<std::string, UserDefaultsValue, std::less<>> values;
  for (const auto& [key, entry] : object.get_ref<const Json::object_t&>()) {
    auto value = decodeValue(entry);
    if (!value) return "the value of \"" + key + "\" has no known type";
    values.insert_or_assign(key, std::move(*value));
  }
  return values;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream stream{path, std::ios::binary};
  if (!stream) return std::nullopt;
  std::ostringstream content;
  content << stream.rdbuf();
  if (stream.bad() || content.fail()) return std::nullopt;
  return std::move(content).str();
}

// "<file>.corrupt-20260301T080509Z", with "-2", "-3", ... when that name is taken.
std::filesystem::path asideName(const std::filesystem::path& file, runtime::WallTime now) {
  std::string stamp;
  for (const char c : formatIso8601Seconds(now)) {
    if (c != '-' && c != ':') stamp += c;
  }
  const std::string base = file.string() + ".corrupt-" + stamp;
  std::filesystem::path candidate = base;
  for (int n = 2; std::filesystem::exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

std::filesystem::path FileUserDefaults::suiteFile(const std::filesystem::path& configHome,
                                                  std::string_view suiteName) {
  std::string name;
  for (const char c : suiteName) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '_' || c == '-';
    if (allowed) {
      name += c;
    } else if (name.empty() || name.back() != '-') {
      name += '-';
    }
  }
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "defaults";
  return configHome / "tavrin" / (name + ".json");
}

FileUserDefaults::FileUserDefaults(std::filesystem::path file, runtime::Executor& background,
                                   ProblemSink problems)
    : writer_(std::make_shared<Writer>()), queue_(background) {
  writer_->file = std::move(file);
  writer_->problems = std::move(problems);
  load();
}

FileUserDefaults::~FileUserDefaults() { flush(); }

const std::filesystem::path& FileUserDefaults::file() const { return writer_->file; }

void FileUserDefaults::load() {
  const std::filesystem::path& path = writer_->file;
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return;

  std::string detail;
  if (const auto content = readWholeFile(path)) {
    auto decoded = decodeFile(*content);
    if (auto* values = std::get_if<0>(&decoded)) {
      replaceAll(std::move(*values));
      return;
    }
    detail = std::get<std::string>(decoded);
  } else {
    detail = "the file could not be read";
  }

  const std::filesystem::path aside = asideName(path, queue_.clock().now());
  std::filesystem::rename(path, aside, error);
  if (error) {
    {
      std::lock_guard lock(writer_->mutex);
      writer_->enabled = false;
    }
    writer_->report({UserDefaultsProblem::Kind::unreadableFile, path, {}, detail + "; " + error.message()});
    return;
  }
  writer_->report({UserDefaultsProblem::Kind::corruptFileMovedAside, path, aside, detail});
}

void FileUserDefaults::didChange() {
  if (writer_->pending.exchange(true)) return;
  queue_.post([this] {
    writer_->pending = false;
    persist();
  });
}

bool FileUserDefaults::flush() { return persist(); }

bool FileUserDefaults::persist() {
  std::optional<UserDefaultsProblem> problem;
  {
    std::lock_guard lock(writer_->mutex);
    if (!writer_->enabled) return false;
    auto [values, generation] = snapshot();
    if (generation == writer_->written) return true;
    try {
      std::filesystem::create_directories(writer_->file.parent_path());
      writeFileAtomically(writer_->file, encodeFile(values), kOwnerOnlyFile);
      writer_->written = generation;
    } catch (const std::exception& error) {
      problem = UserDefaultsProblem{UserDefaultsProblem::Kind::writeFailed, writer_->file, {}, error.what()};
    }
  }
  if (problem) writer_->report(*problem);
  return !problem;
}

}  // namespace tavrin::foundation
