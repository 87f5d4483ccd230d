#include "speech/asr/PublishedModelFiles.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "foundation/Json.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"

namespace vocalframe::asr {

namespace fs = std::filesystem;
namespace PublishedNames = foundation::ModelNames::ASR::Published;

namespace {

bool isThere(const fs::path& file) { return foundation::DownloadUtils::fileInPlace(file); }

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw AsrModelsException::loadingFailed(file.filename().string() + " could not be opened");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool PublishedModelFiles::presentIn(const fs::path& folder) {
  for (const char* name :
       {PublishedNames::configFile, PublishedNames::frontEndFile, PublishedNames::encoderFile,
        PublishedNames::encoderInt8File, PublishedNames::decoderJointFile,
        PublishedNames::decoderJointInt8File, PublishedNames::vocabularyFile}) {
    if (isThere(folder / name)) return true;
  }
  return false;
}

PublishedModelFiles PublishedModelFiles::chosenIn(const fs::path& folder) {
  const bool int8 = isThere(folder / PublishedNames::encoderInt8File) &&
                    isThere(folder / PublishedNames::decoderJointInt8File);
  const bool full =
      isThere(folder / PublishedNames::encoderFile) || isThere(folder / PublishedNames::decoderJointFile);
  if (int8 || !full) return fetched();
  return {false, PublishedNames::encoderFile, PublishedNames::decoderJointFile};
}

PublishedModelFiles PublishedModelFiles::fetched() {
  return {true, PublishedNames::encoderInt8File, PublishedNames::decoderJointInt8File};
}

const char* PublishedModelFiles::variant() const {
  return int8 ? PublishedNames::int8Variant : PublishedNames::variant;
}

std::optional<std::string> PublishedModelFiles::firstMissing(const fs::path& folder) const {
  for (const auto& name : PublishedNames::requiredModels(int8)) {
    if (!isThere(folder / name)) return name;
  }
  return std::nullopt;
}

void PublishedModelFiles::requirePresent(const fs::path& folder) const {
  if (const auto name = firstMissing(folder)) throw AsrModelsException::modelNotFound(*name, folder / *name);
}

bool PublishedModelFiles::allPresent(const fs::path& folder) const {
  const auto& names = PublishedNames::requiredModels(int8);
  return std::all_of(names.begin(), names.end(), [&](const auto& name) { return isThere(folder / name); });
}

void checkPublishedConfig(const fs::path& folder) {
  const fs::path file = folder / PublishedNames::configFile;
  if (!isThere(file)) return;
  tavrin::foundation::Json json;
  try {
    json = tavrin::foundation::parseJson(readAll(file));
  } catch (const AsrModelsException&) {
    throw;
  } catch (const std::exception& error) {
    throw AsrModelsException::loadingFailed(std::string(PublishedNames::configFile) +
                                            " is no JSON: " + error.what());
  }
  const std::pair<const char*, tavrin::foundation::Json> expected[] = {
      {"model_type", kPublishedModelType},
      {"features_size", kPublishedFeaturesSize},
      {"subsampling_factor", kPublishedSubsamplingFactor}};
  for (const auto& [key, value] : expected) {
    if (!json.is_object() || !json.contains(key)) continue;
    const auto& found = json.at(key);
    if (found != value) {
      throw AsrModelsException::loadingFailed(std::string(PublishedNames::configFile) + ": \"" + key +
                                              "\" is " + found.dump() + ", this recogniser needs " +
                                              value.dump());
    }
  }
}

std::map<int, std::string> readVocabularyLines(const fs::path& file) {
  if (!isThere(file)) throw AsrModelsException::modelNotFound(file.filename().string(), file);
  std::istringstream lines(readAll(file));
  std::map<int, std::string> vocabulary;
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto space = line.rfind(' ');
    int id = -1;
    const char* digits = line.data() + (space == std::string::npos ? 0 : space + 1);
    const auto [end, error] = std::from_chars(digits, line.data() + line.size(), id);
    if (space == std::string::npos || space == 0 || error != std::errc() ||
        end != line.data() + line.size() || id < 0) {
      throw AsrModelsException::loadingFailed(file.filename().string() + " line " + std::to_string(number) +
                                              " is no \"piece id\" pair");
    }
    vocabulary.insert_or_assign(id, line.substr(0, space));
  }
  return vocabulary;
}

}  // namespace vocalframe::asr
