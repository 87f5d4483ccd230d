// Our inline Markdown reader against Debian's cmark on one-paragraph inputs: the plain text
// is the concatenated text and code nodes of cmark's XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ask/AskContentBlock.h"
#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::ask {
namespace {

std::string xmlUnescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto end = text.find(';', i);
    const std::string_view entity = text.substr(i, end - i + 1);
    out += entity == "&lt;"     ? "<"
           : entity == "&gt;"   ? ">"
           : entity == "&quot;" ? "\""
           : entity == "&amp;"  ? "&"
                                : entity;
    i = end;
  }
  return out;
}

// The text of every <text> and <code> element, in document order; none unless the input
// read as exactly one paragraph.
std::optional<std::string> cmarkPlainText(const std::string& input) {
  const auto result =
      testsupport::runCommand("printf '%s' " + testsupport::shellQuoted(input) + " | cmark -t xml");
  if (result.exitCode != 0) return std::nullopt;
  const std::string& xml = result.output;
  std::size_t paragraphs = 0;
  for (auto at = xml.find("<paragraph>"); at != std::string::npos; at = xml.find("<paragraph>", at + 1))
    ++paragraphs;
  if (paragraphs != 1 || xml.find("<heading") != std::string::npos || xml.find("<list") != std::string::npos)
    return std::nullopt;
  std::string plain;
  for (std::size_t at = 0;;) {
    const auto text = xml.find("<text xml:space=\"preserve\">", at);
    const auto code = xml.find("<code xml:space=\"preserve\">", at);
    const auto start = std::min(text, code);
    if (start == std::string::npos) break;
    const auto contentStart = xml.find('>', start) + 1;
    const auto end = xml.find("</", contentStart);
    plain += xmlUnescaped(std::string_view(xml).substr(contentStart, end - contentStart));
    at = end;
  }
  return plain;
}

std::vector<std::string> lines(const std::string& name) {
  std::ifstream file(testsupport::sourceDir() / "src/ask/testdata" / name);
  std::vector<std::string> out;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

class InlineMarkdownReferenceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::runCommand("command -v cmark").exitCode != 0) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must have cmark (scripts/install-deps)";
      GTEST_SKIP() << "cmark is not installed";
    }
  }
};

TEST_F(InlineMarkdownReferenceTest, PlainTextMatchesCmark) {
  const auto inputs = lines("inline-markdown-reference.txt");
  ASSERT_GT(inputs.size(), 30u);
  for (const auto& input : inputs) {
    const auto reference = cmarkPlainText(input);
    ASSERT_TRUE(reference) << "not one paragraph for cmark: " << input;
    EXPECT_EQ(AskContentBlock::inlinePlainText(input), *reference) << input;
  }
}

TEST_F(InlineMarkdownReferenceTest, DeliberateDifferencesStillDiffer) {
  const auto entries = lines("inline-markdown-differences.txt");
  ASSERT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    const auto tab = entry.find('\t');
    ASSERT_NE(tab, std::string::npos) << entry;
    const std::string input = entry.substr(0, tab);
    EXPECT_EQ(AskContentBlock::inlinePlainText(input), entry.substr(tab + 1)) << input;
    EXPECT_NE(cmarkPlainText(input), entry.substr(tab + 1)) << "no longer a difference: " << input;
  }
}

}  // namespace
}  // namespace tavrin::ask
