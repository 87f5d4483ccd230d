// Runs the outside reference cases (one file per category, lines "spoken~written")
// through the normaliser and compares the lines that disagree with the checked-in list
// of expected differences, each of which names the rule of ours that writes otherwise.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "itn/Normalizer.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::itn {
namespace {

struct Category {
  std::string_view file;
  bool sentenceMode;  // lines of running text; the others are one expression or one word each
};

constexpr Category kCategories[] = {
    {"cardinal.txt", false}, {"date.txt", false},     {"decimal.txt", false}, {"electronic.txt", false},
    {"measure.txt", false},  {"money.txt", false},    {"ordinal.txt", false}, {"telephone.txt", false},
    {"time.txt", false},     {"whitelist.txt", true}, {"word.txt", false},
};

// "file:line" -> reason, from the checked-in list.
std::map<std::string, std::string> expectedDifferences() {
  std::ifstream list(testsupport::sourceDir() / "src/itn/testdata/itn-en-differences.txt");
  std::map<std::string, std::string> differences;
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string reason = space == std::string::npos ? "" : line.substr(space + 1);
    EXPECT_FALSE(reason.empty()) << key << " has no reason";
    EXPECT_TRUE(differences.emplace(key, reason).second) << key << " is listed twice";
  }
  return differences;
}

TEST(ExternalCheckTest, DisagreesOnlyWhereOurRulesSaySo) {
  const auto folder = testsupport::sharedTestData() / "itn-en";
  if (testsupport::sharedTestData().empty() || !std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "the shared reference cases (../shared/testdata/itn-en) are not beside this checkout";
  }
  auto differences = expectedDifferences();
  ASSERT_FALSE(differences.empty()) << "the list of expected differences is missing";
  for (const auto& category : kCategories) {
    std::ifstream cases(folder / category.file);
    ASSERT_TRUE(cases) << category.file;
    std::string line;
    int lineNumber = 0;
    int agreeing = 0;
    while (std::getline(cases, line)) {
      ++lineNumber;
      const auto tilde = line.find('~');
      ASSERT_NE(tilde, std::string::npos) << category.file << ":" << lineNumber;
      const std::string spoken = line.substr(0, tilde);
      const std::string written = line.substr(tilde + 1);
      const std::string actual = category.sentenceMode ? normalizeSentence(spoken) : normalize(spoken);
      const std::string key = std::string(category.file) + ":" + std::to_string(lineNumber);
      const auto listed = differences.find(key);
      if (actual == written) {
        ++agreeing;
        EXPECT_EQ(listed, differences.end()) << key << " now agrees; take it off the list";
      } else {
        EXPECT_NE(listed, differences.end()) << key << " disagrees: \"" << spoken << "\" gives \"" << actual
                                             << "\", reference \"" << written << "\"";
      }
      if (listed != differences.end()) differences.erase(listed);
    }
    std::cout << category.file << ": " << agreeing << " of " << lineNumber << " lines agree\n";
  }
  for (const auto& [key, reason] : differences) ADD_FAILURE() << key << " is listed but has no such line";
}

}  // namespace
}  // namespace tavrin::itn
