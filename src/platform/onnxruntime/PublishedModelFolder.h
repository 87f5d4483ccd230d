#pragma once
// The real published model files for the tests labelled "published", which CI does not
// run: a user places each family's files under the folder TAVRIN_PUBLISHED_MODELS
// names, one subfolder per family. Every file is checked against its pinned SHA-256
// digest before a model runs, so a test result always speaks of the published file.
// Without the folder or a file the test is skipped, saying what to place where; a file
// without a pin or with another digest fails the test, printing the digest it has. A
// pin comes from the test's own table, or, until one is written there, from the
// sha256sum-style list (`<digest>  <family>/<file>`) that TAVRIN_PUBLISHED_SHA256 names.
// Test code only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <sstream>
#include <string>

#include "foundation/Sha256.h"

namespace vocalframe::platform::testing {

inline constexpr const char* kPublishedModelsVariable = "TAVRIN_PUBLISHED_MODELS";
inline constexpr const char* kPublishedDigestsVariable = "TAVRIN_PUBLISHED_SHA256";

struct PublishedFile {
  const char* path;  // within the family's folder
  // Lower-case hexadecimal, or its leading digits where only those are published; empty while
  // the published digest is not pinned here.
  const char* sha256;
  const char* source;  // where the user gets it
};

// The digests the list named by TAVRIN_PUBLISHED_SHA256 pins, by "<family>/<file>".
inline std::map<std::string, std::string> listedDigests() {
  std::map<std::string, std::string> digests;
  const char* list = std::getenv(kPublishedDigestsVariable);
  if (list == nullptr || *list == '\0') return digests;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string digest;
    std::string file;
    if (fields >> digest >> file) digests[file] = digest;
  }
  return digests;
}

// Sets `folder` to `family`'s folder when every file is in it with its pinned digest.
// Otherwise skips the test (folder or file missing) or fails it (no pin, another
// digest); the caller returns when the test is skipped or has failed.
inline void requirePublishedFiles(const std::string& family, std::span<const PublishedFile> files,
                                  std::filesystem::path& folder) {
  const char* root = std::getenv(kPublishedModelsVariable);
  std::string missing;
  for (const PublishedFile& file : files) {
    if (root == nullptr || *root == '\0' ||
        !std::filesystem::is_regular_file(std::filesystem::path(root) / family / file.path))
      missing += "\n  " + family + "/" + file.path + "  (from " + file.source + ")";
  }
  if (!missing.empty()) {
    GTEST_SKIP() << "place the published files in the folder " << kPublishedModelsVariable << " names"
                 << (root == nullptr || *root == '\0' ? " (it is not set)" : std::string(" (") + root + ")")
                 << ":" << missing;
  }
  folder = std::filesystem::path(root) / family;
  const auto listed = listedDigests();
  for (const PublishedFile& file : files) {
    const std::string name = family + "/" + file.path;
    const std::string digest = tavrin::foundation::sha256HexOfFile(folder / file.path);
    std::cout << digest << "  " << name << "\n";
    std::string pinned = file.sha256;
    if (const auto found = listed.find(name); pinned.empty() && found != listed.end()) pinned = found->second;
    if (pinned.empty()) {
      ADD_FAILURE() << name << " has no pinned SHA-256; its digest here is " << digest
                    << ": pin the published file's digest in the test's table, or list it in the file "
                    << kPublishedDigestsVariable << " names";
    } else if (!digest.starts_with(pinned)) {
      ADD_FAILURE() << name << " is not the published file: its SHA-256 is " << digest << ", pinned "
                    << pinned;
    }
  }
}

}  // namespace vocalframe::platform::testing
