#pragma once
// Debug bundles of Ask turns: one folder per turn under a root folder, holding the request
// as sent (its screenshot moved into an image file), the transcripts, how the request was
// captured, the response or error, and a manifest. The root keeps the 20 newest folders of
// the last 24 hours. Folders are private to the user (0700) and files too (0600): they hold
// the full selection, field text and screenshot. Synchronous file work on the caller's
// thread; errors are std::filesystem::filesystem_error passed through.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "backend/TavrinAskDraft.h"
#include "foundation/JsonCoding.h"
#include "runtime/Clock.h"

namespace tavrin::ask {

struct AskDebugBundleStore {
  AskDebugBundleStore() = delete;

  static constexpr std::size_t kMaxBundles = 20;
  static constexpr std::chrono::seconds kMaxAge{86'400};

  struct ErrorSnapshot {
    std::string message{};
    std::optional<std::string> cloudErrorCode{};
    std::optional<std::string> failureClass{};
    std::optional<std::string> requestID{};
    bool operator==(const ErrorSnapshot&) const = default;
    TAVRIN_JSON_FIELDS(ErrorSnapshot, message, cloudErrorCode, failureClass, requestID)
  };

  struct BundleInput {
    backend::TavrinAskDraftRequest request{};
    std::string rawTranscript{};
    std::string sanitizedTranscript{};
    std::string effectiveCommandInput{};
    std::map<std::string, std::string> captureMetadata{};
    std::optional<backend::TavrinAskDraftResponse> response{};
    std::optional<ErrorSnapshot> error{};
    std::optional<double> latencyMs{};
  };

  // Writes one bundle folder stamped `now` (UTC), then prunes the root. Returns the folder.
  static std::filesystem::path writeBundle(const BundleInput& input, const std::filesystem::path& root,
                                           runtime::WallTime now);
  // Deletes the 21st newest folder onward and every folder older than a day; plain files
  // and hidden entries stay.
  static void pruneBundles(const std::filesystem::path& root, runtime::WallTime now);
  // Removes the root with everything in it and makes it again, empty.
  static void deleteAllBundles(const std::filesystem::path& root);

  // "yyyyMMdd-HHmmss-" and the first 12 characters of the turn id, with every run of
  // characters other than letters, digits, ".", "_" and "-" made one "-".
  static std::string folderName(runtime::WallTime now, std::string_view turnId);
};

}  // namespace tavrin::ask
