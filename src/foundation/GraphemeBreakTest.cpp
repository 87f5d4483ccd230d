// Checks user-perceived character boundaries against the Unicode Consortium's own
// conformance cases for extended grapheme clusters.
#include "foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::foundation {
namespace {

const std::filesystem::path kConformanceFile = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

struct ConformanceCase {
  int line = 0;
  std::string text;
  std::vector<std::string> clusters;
};

// A line reads "÷ 0020 × 0308 ÷ 0020 ÷ # comment": code points in hex, with ÷ where a
// boundary falls and × where none does.
std::vector<ConformanceCase> readCases(std::istream& in) {
  std::vector<ConformanceCase> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream tokens(line);
    ConformanceCase current{number, {}, {}};
    for (std::string token; tokens >> token;) {
      if (token == "\xC3\xB7") {  // ÷
        current.clusters.emplace_back();
      } else if (token != "\xC3\x97") {  // ×
        std::string encoded;
        appendUtf8(encoded, static_cast<char32_t>(std::stoul(token, nullptr, 16)));
        current.text += encoded;
        current.clusters.back() += encoded;
      }
    }
    if (current.text.empty()) continue;
    current.clusters.pop_back();  // the boundary at the end of the text
    cases.push_back(std::move(current));
  }
  return cases;
}

TEST(GraphemeBreakTest, MatchesTheUnicodeConformanceCases) {
  std::ifstream file(kConformanceFile);
  if (!file) GTEST_SKIP() << kConformanceFile << " is missing (Debian package unicode-data)";
  const auto cases = readCases(file);
  ASSERT_GT(cases.size(), 500u);
  for (const auto& c : cases) {
    const auto actual = graphemes(c.text);
    EXPECT_EQ(std::vector<std::string>(actual.begin(), actual.end()), c.clusters) << "line " << c.line;
    EXPECT_EQ(graphemeCount(c.text), c.clusters.size()) << "line " << c.line;
  }
}

}  // namespace
}  // namespace tavrin::foundation
