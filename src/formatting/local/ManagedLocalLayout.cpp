#include "formatting/local/ManagedLocalLayout.h"

#include "foundation/AppDirectories.h"

namespace tavrin::formatting::managed_local_layout {
namespace {

std::filesystem::path tavrinFolder() {
  return foundation::AppDirectories::current().applicationSupportDirectory / "Tavrin";
}

}  // namespace

std::filesystem::path formatterRoot() { return tavrinFolder() / "AIModels" / "formatter"; }
std::filesystem::path installationRecordFile() { return formatterRoot() / kInstallationRecordName; }
std::filesystem::path stagingFolder() { return formatterRoot() / kStagingFolderName; }
std::filesystem::path versionFolder(std::string_view assetVersion) { return formatterRoot() / assetVersion; }
std::filesystem::path modelFile(std::string_view assetVersion) {
  return versionFolder(assetVersion) / kModelFileName;
}
std::filesystem::path assetRecordFile(std::string_view assetVersion) {
  return versionFolder(assetVersion) / "asset.json";
}
std::filesystem::path runtimeFolder() { return tavrinFolder() / "Logs" / "managed-local"; }

}  // namespace tavrin::formatting::managed_local_layout
