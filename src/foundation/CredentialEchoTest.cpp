#include "foundation/CredentialEcho.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::foundation {
namespace {

TEST(CredentialEchoTest, ReplacesEveryOccurrenceOfEachCredential) {
  struct Case {
    std::string text;
    std::vector<std::string> credentials;
    std::string expected;
  };
  const Case cases[] = {
      {"Invalid key sk-123 (sk-123)", {"sk-123"}, "Invalid key <redacted> (<redacted>)"},
      {"token rt-1 and bearer at-2", {"at-2", "rt-1"}, "token <redacted> and bearer <redacted>"},
      {"nothing here", {"sk-123"}, "nothing here"},
      {"empty credentials change nothing", {""}, "empty credentials change nothing"},
      {"sk-1sk-1", {"sk-1"}, "<redacted><redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutCredentials(c.text, c.credentials), c.expected) << c.text;
}

}  // namespace
}  // namespace tavrin::foundation
