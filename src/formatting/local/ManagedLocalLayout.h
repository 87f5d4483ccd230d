#pragma once
// Where the managed local formatter keeps its files, under the application-support folder
// of the directories in force (looked up on every call): the formatter root with the
// installation record, the staging folder and one folder per asset version, and the
// server's runtime folder with its logs, key files and leases. Any thread.

#include <filesystem>
#include <string_view>

namespace tavrin::formatting::managed_local_layout {

std::filesystem::path formatterRoot();
std::filesystem::path installationRecordFile();
std::filesystem::path stagingFolder();
std::filesystem::path versionFolder(std::string_view assetVersion);
std::filesystem::path modelFile(std::string_view assetVersion);
std::filesystem::path assetRecordFile(std::string_view assetVersion);
// Not created here (the daemon creates it when it uses it).
std::filesystem::path runtimeFolder();

inline constexpr std::string_view kInstallationRecordName = "installation-record.json";
inline constexpr std::string_view kStagingFolderName = ".downloads";
inline constexpr std::string_view kModelFileName = "model.gguf";

}  // namespace tavrin::formatting::managed_local_layout
