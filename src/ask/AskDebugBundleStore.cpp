#include "ask/AskDebugBundleStore.h"


#include <algorithm>
#include <cstdio>
#include <vector>

#include "ask/LocalTime.h"
#include "foundation/AtomicFile.h"
#include "foundation/Base64.h"
#include "foundation/CredentialEcho.h"

namespace tavrin::ask {
namespace {

namespace fs = std::filesystem;
using foundation::JsonCodingOptions;
using foundation::JsonWriteStyle;

constexpr fs::perms kPrivateFolder = fs::perms::owner_all;

struct RequestContext {
  std::string rawTranscript{};
  std::string sanitizedTranscript{};
  std::string effectiveCommandInput{};
  std::map<std::string, std::string> captureMetadata{};
  backend::TavrinAskDraftRequest request{};
  TAVRIN_JSON_FIELDS(RequestContext, rawTranscript, sanitizedTranscript, effectiveCommandInput,
                     captureMetadata, request)
};

struct ResponseContext {
  std::optional<double> latencyMs{};
  backend::TavrinAskDraftResponse response{};
  TAVRIN_JSON_FIELDS(ResponseContext, latencyMs, response)
};

struct ErrorContext {
  std::optional<double> latencyMs{};
  AskDebugBundleStore::ErrorSnapshot error{};
  TAVRIN_JSON_FIELDS(ErrorContext, latencyMs, error)
};

struct ScreenshotManifest {
  std::string filename{};
  std::string captureMode{};
  std::string mediaType{};
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t byteCount = 0;
  std::optional<std::string> appName{};
  std::optional<std::string> appBundleID{};
  std::optional<std::string> windowTitle{};
  TAVRIN_JSON_FIELDS(ScreenshotManifest, filename, captureMode, mediaType, width, height, byteCount, appName,
                     appBundleID, windowTitle)
};

struct DiagnosticsManifest {
  bool localBundleSaved = true;
  bool braintrustUploadRequested = false;
  TAVRIN_JSON_FIELDS(DiagnosticsManifest, localBundleSaved, braintrustUploadRequested)
};

struct Manifest {
  std::int64_t schemaVersion = 1;
  runtime::WallTime createdAt{};
  std::string turnID{};
  std::string outcome{};
  std::optional<std::string> appName{};
  std::optional<std::string> appBundleID{};
  std::optional<std::string> windowTitle{};
  std::optional<ScreenshotManifest> screenshot{};
  DiagnosticsManifest diagnostics{};
  TAVRIN_JSON_FIELDS(Manifest, schemaVersion, createdAt, turnID, outcome, appName, appBundleID, windowTitle,
                     screenshot, diagnostics)
};

template <class Record>
void writeRecord(const fs::path& path, const Record& record) {
  foundation::writeFileAtomically(
      path, foundation::encodeJson(record, JsonCodingOptions::iso8601(), JsonWriteStyle::prettySorted()));
}

void makePrivateFolder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, kPrivateFolder);
}

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The screenshot's file name when its data decodes; the image is written under it.
std::optional<std::string> writeScreenshot(const backend::TavrinAssistantScreenshot& screenshot,
                                           const fs::path& folder) {
  const auto bytes = foundation::base64Decode(screenshot.base64Data);
  if (!bytes) return std::nullopt;
  const std::string name = screenshot.mediaType == "image/png" ? "screenshot.png" : "screenshot.jpg";
  foundation::writeFileAtomically(
      folder / name, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return name;
}

}  // namespace

std::string AskDebugBundleStore::folderName(runtime::WallTime now, std::string_view turnId) {
  const CivilTime t = civilTime(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d-", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string name = stamp;
  const std::size_t prefix = name.size();
  bool inRun = false;
  for (const char c : turnId) {
    if (isNameCharacter(c)) {
      name += c;
      inRun = false;
    } else if (!inRun) {
      name += '-';
      inRun = true;
    }
    if (name.size() - prefix >= 12) break;
  }
  return name;
}

fs::path AskDebugBundleStore::writeBundle(const BundleInput& input, const fs::path& root,
                                          runtime::WallTime now) {
  makePrivateFolder(root);
  const fs::path folder = root / folderName(now, input.request.turnId);
  makePrivateFolder(folder);

  RequestContext requestContext{input.rawTranscript, input.sanitizedTranscript, input.effectiveCommandInput,
                                input.captureMetadata, input.request};
  std::optional<ScreenshotManifest> screenshotEntry;
  if (input.request.context && input.request.context->screenshot) {
    const auto& screenshot = *input.request.context->screenshot;
    if (const auto name = writeScreenshot(screenshot, folder)) {
      requestContext.request.context->screenshot->base64Data = "<stored in " + *name + ">";
      screenshotEntry = ScreenshotManifest{*name,
                                           screenshot.captureMode,
                                           screenshot.mediaType,
                                           screenshot.width,
                                           screenshot.height,
                                           screenshot.byteCount,
                                           screenshot.appName,
                                           screenshot.appBundleID,
                                           screenshot.windowTitle};
    }
  }
  writeRecord(folder / "request-context.json", requestContext);
  if (input.response)
    writeRecord(folder / "response.json", ResponseContext{input.latencyMs, *input.response});
  if (input.error) {
    // A backend may echo a token in its error text; the stored bundle keeps none.
    auto error = *input.error;
    error.message = foundation::withoutSecrets(error.message);
    writeRecord(folder / "error.json", ErrorContext{input.latencyMs, std::move(error)});
  }

  const auto& context = input.request.context;
  Manifest manifest;
  manifest.createdAt = now;
  manifest.turnID = input.request.turnId;
  manifest.outcome = input.error ? "error" : "response";
  if (context) {
    manifest.appName = context->appName;
    manifest.appBundleID = context->appBundleId;
    manifest.windowTitle = context->windowTitle;
  }
  manifest.screenshot = std::move(screenshotEntry);
  manifest.diagnostics.braintrustUploadRequested =
      input.request.diagnostics && input.request.diagnostics->uploadDebugTrace.value_or(false);
  writeRecord(folder / "manifest.json", manifest);

  pruneBundles(root, now);
  return folder;
}

void AskDebugBundleStore::pruneBundles(const fs::path& root, runtime::WallTime now) {
  struct Entry {
    fs::path path;
    std::chrono::system_clock::time_point modified;
  };
  std::vector<Entry> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().starts_with('.')) continue;
    std::error_code error;
    if (!entry.is_directory(error) || error) continue;
    const auto written = entry.last_write_time(error);
    folders.push_back({entry.path(), error ? std::chrono::system_clock::time_point::min()
                                           : std::chrono::file_clock::to_sys(written)});
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  const auto oldest = std::chrono::time_point_cast<std::chrono::system_clock::duration>(now) - kMaxAge;
  for (std::size_t position = 0; position < folders.size(); ++position) {
    if (position < kMaxBundles && folders[position].modified >= oldest) continue;
    std::error_code ignored;
    fs::remove_all(folders[position].path, ignored);
  }
}

void AskDebugBundleStore::deleteAllBundles(const fs::path& root) {
  std::error_code ignored;
  fs::remove_all(root, ignored);
  makePrivateFolder(root);
}

}  // namespace tavrin::ask
