// Every text the app shows, logs or exports is a string literal somewhere under src/. None
// of them may name another desktop system or its facilities: a Linux user would be sent
// looking for settings, keys and services that do not exist here. This reads every
// non-test source file's string literals, as the compiler sees them, and names each one that
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 11> kOtherSystemWords{
    "macOS",  "System Settings", "x-apple", "Keychain", "Apple Event", "AX API",
    "CoreML", "Core ML",         "\u2318",  "\u2325",   "Spotlight",
};

struct SourceLiteral {
  std::size_t line;
  std::string text;
};

// The contents of the string literals of a C++ source, raw strings included; comments and
// character literals are skipped. Escapes are kept as written, which is enough to find words.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view source) : source_(source) {}

  std::vector<SourceLiteral> read() {
    while (at_ < source_.size()) {
      if (startsWith("//")) {
        skipPast("\n");
      } else if (startsWith("/*")) {
        skipPast("*/");
      } else if (source_[at_] == '\'' && !isDigitSeparator()) {
        skipQuoted('\'');
      } else if (source_[at_] == '"') {
        readQuoted();
      } else if (source_[at_] == 'R' && startsWith("R\"") && !continuesIdentifier()) {
        readRaw();
      } else {
        advance(1);
      }
    }
    return literals_;
  }

 private:
  bool startsWith(std::string_view text) const { return source_.substr(at_).starts_with(text); }
  void advance(std::size_t count) {
    for (std::size_t i = 0; i < count && at_ < source_.size(); ++i, ++at_)
      if (source_[at_] == '\n') ++line_;
  }
  void skipPast(std::string_view end) {
    const auto found = source_.find(end, at_);
    advance(found == std::string_view::npos ? source_.size() - at_ : found + end.size() - at_);
  }
  // 1'000'000: a quote between two digits separates digits.
  bool isDigitSeparator() const {
    return at_ > 0 && at_ + 1 < source_.size() &&
           std::isxdigit(static_cast<unsigned char>(source_[at_ - 1])) &&
           std::isxdigit(static_cast<unsigned char>(source_[at_ + 1]));
  }
  // The R of R"( is a raw-string prefix only when no identifier runs into it (u8R, LR, uR are).
  bool continuesIdentifier() const {
    if (at_ == 0) return false;
    const char before = source_[at_ - 1];
    const bool identifierChar = std::isalnum(static_cast<unsigned char>(before)) || before == '_';
    return identifierChar && !(before == '8' || before == 'L' || before == 'u' || before == 'U');
  }
  std::string quotedBody(char quote) {
    advance(1);
    std::string body;
    while (at_ < source_.size() && source_[at_] != quote && source_[at_] != '\n') {
      if (source_[at_] == '\\' && at_ + 1 < source_.size()) {
        body += source_.substr(at_, 2);
        advance(2);
        continue;
      }
      body += source_[at_];
      advance(1);
    }
    advance(1);
    return body;
  }
  void skipQuoted(char quote) { (void)quotedBody(quote); }
  void readQuoted() {
    const std::size_t line = line_;
    literals_.push_back({line, quotedBody('"')});
  }
  void readRaw() {
    const std::size_t line = line_;
    advance(2);
    const auto open = source_.find('(', at_);
    ASSERT_NE(open, std::string_view::npos) << "raw string without '(' at line " << line;
    const std::string terminator = ")" + std::string(source_.substr(at_, open - at_)) + "\"";
    advance(open + 1 - at_);
    const auto close = source_.find(terminator, at_);
    ASSERT_NE(close, std::string_view::npos) << "unterminated raw string at line " << line;
    literals_.push_back({line, std::string(source_.substr(at_, close - at_))});
    advance(close + terminator.size() - at_);
  }

  std::string_view source_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::vector<SourceLiteral> literals_;
};

std::vector<SourceLiteral> literalsOf(std::string_view source) { return LiteralReader(source).read(); }

// Tests, their fixtures and reference data never reach a user.
bool isShippedSource(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string extension = path.extension().string();
  if (extension != ".cpp" && extension != ".h" && extension != ".c") return false;
  for (const auto& part : path) {
    if (part == "testdata" || part == "testing" || part == "testsupport") return false;
  }
  const std::string stem = path.stem().string();
  return !stem.ends_with("Test") && !stem.ends_with("Tests") && !stem.ends_with("TestSupport") &&
         !stem.ends_with("TestKit") && !stem.ends_with("TestHarness") && !stem.ends_with("Fakes") &&
         !name.starts_with("Fake") && !stem.starts_with("Test");
}

std::string wholeSourceFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(OtherSystemTextTest, TheLiteralReaderFindsEveryKindOfStringAndNothingElse) {
  const std::string source =
      "// \"in a line comment\"\n"
      "/* \"in a block comment\" */\n"
      "auto a = \"plain \\\"quoted\\\" text\";\n"
      "auto b = R\"x(raw \"text\" with )\" inside)x\";\n"
      "auto c = u8\"utf-8\"; auto d = '\"'; auto e = 1'000'000;\n"
      "auto f = QStringLiteral(\"shown\");\n";
  std::vector<std::string> texts;
  std::vector<std::size_t> lines;
  for (const auto& literal : literalsOf(source)) {
    texts.push_back(literal.text);
    lines.push_back(literal.line);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"plain \\\"quoted\\\" text", "raw \"text\" with )\" inside",
                                             "utf-8", "shown"}));
  EXPECT_EQ(lines, (std::vector<std::size_t>{3, 4, 5, 6}));
}

TEST(OtherSystemTextTest, NoShippedTextNamesAnotherSystem) {
  const fs::path sources = testsupport::sourceDir() / "src";
  ASSERT_TRUE(fs::is_directory(sources)) << sources;
  std::size_t filesRead = 0;
  std::vector<std::string> findings;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (!entry.is_regular_file() || !isShippedSource(entry.path())) continue;
    ++filesRead;
    for (const auto& [line, text] : literalsOf(wholeSourceFile(entry.path()))) {
      for (std::string_view word : kOtherSystemWords) {
        if (text.find(word) == std::string::npos) continue;
        findings.push_back(fs::relative(entry.path(), sources).string() + ":" + std::to_string(line) +
                           ": \"" + text + "\" names " + std::string(word));
      }
    }
  }
  EXPECT_GT(filesRead, 500u) << "the source tree was not found whole";
  std::string report;
  for (const auto& finding : findings) report += finding + "\n";
  EXPECT_TRUE(findings.empty()) << report;
}

}  // namespace
}  // namespace tavrin::foundation
