#pragma once
// The folder of real published model files that the tests labelled "published" run on:
// TAVRIN_PUBLISHED_MODELS names a models folder laid out as the app's own
// (~/.local/share/Vocalframe/Models). Without it, or without a file a test needs, the test
// is skipped with what to place where; it never counts as passed. Every file used is
// printed with its SHA-256 and checked against the digest pinned where one is known.
// Test code only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Sha256.h"

namespace vocalframe::platform::testing {

struct PublishedFile {
  std::filesystem::path relative;     // below the folder
  std::string source;                 // where a user gets it
  std::optional<std::string> sha256;  // the pinned digest, or its leading digits where only those are known
};

inline std::filesystem::path publishedModelsFolder() {
  const char* value = std::getenv("TAVRIN_PUBLISHED_MODELS");
  return value != nullptr ? value : "";
}

// One line per file of `files` the folder lacks, naming where it goes and where it comes from.
inline std::string missingPublishedFiles(const std::vector<PublishedFile>& files) {
  const auto folder = publishedModelsFolder();
  std::string missing;
  for (const auto& file : files) {
    if (folder.empty() || !std::filesystem::is_regular_file(folder / file.relative))
      missing += "\n  <folder>/" + file.relative.string() + "  (" + file.source + ")";
  }
  return missing;
}

// Prints every file's SHA-256 and checks those pinned.
inline void checkPublishedDigests(const std::vector<PublishedFile>& files) {
  for (const auto& file : files) {
    const auto digest = tavrin::foundation::sha256HexOfFile(publishedModelsFolder() / file.relative);
    std::cout << "SHA-256 " << digest << "  " << file.relative.string() << "\n";
    if (file.sha256) {
      EXPECT_TRUE(digest.starts_with(*file.sha256)) << file.relative << ": " << digest;
    }
  }
}

}  // namespace vocalframe::platform::testing

// Skips the test, naming what to place where, unless the folder holds every one of `files`.
#define TAVRIN_REQUIRE_PUBLISHED_FILES(files)                                                       \
  do {                                                                                              \
    const std::string missingFiles = ::vocalframe::platform::testing::missingPublishedFiles(files); \
    if (!missingFiles.empty())                                                                      \
      GTEST_SKIP() << "Not run: set TAVRIN_PUBLISHED_MODELS to a folder (an absolute path) holding" \
                   << missingFiles;                                                                 \
  } while (false)
