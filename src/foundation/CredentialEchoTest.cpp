#include "foundation/CredentialEcho.h"

#include <gtest/gtest.h>

#include <chrono>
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
      {R"({"error":"bad key sk-a\/b1 or sk-a\u002fb1"})",
       {"sk-a/b1"},
       R"({"error":"bad key <redacted> or <redacted>"})"},
      {"redirected to /sso?key=sk-a%2Fb1 and sk-a\xe2\x80\xae/b1",
       {"sk-a/b1"},
       "redirected to /sso?key=<redacted> and <redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutCredentials(c.text, c.credentials), c.expected) << c.text;
}

TEST(CredentialEchoTest, TextsLoseWhatIsShapedLikeAKey) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Incorrect API key provided: sk-proj-abcdefghijklmnop1234. See docs.",
       "Incorrect API key provided: <redacted>. See docs."},
      {"bad token Bearer abc.def-ghi_jkl", "bad token Bearer <redacted>"},
      {"Authorization: basic dXNlcjpwYXNzd29yZA==", "Authorization: basic <redacted>"},
      {"key gsk_0123456789abcdef0123 and xai-0123456789abcdef0123", "key <redacted> and <redacted>"},
      {"AIzaSyA-0123456789abcdefghijklmnop", "<redacted>"},
      {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "jwt <redacted>"},
      {"Bearer short", "Bearer short"},
      {"the task-runner and sk-short stay", "the task-runner and sk-short stay"},
      {"HTTP 401: Unauthorized", "HTTP 401: Unauthorized"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutSecrets(c.text), c.expected) << c.text;
}

// The key goes from the whole text before the text is cut, so no part of it is left at the cut.
TEST(CredentialEchoTest, AHostsTextIsShownBoundedAndEscapedWithoutTheKey) {
  const std::vector<std::string> key = {"own-Q7vX/m2R+9kLp=W3zY"};
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(280, 'f') + key[0] + std::string(100, 'g'),
       std::string(280, 'f') + "<redacted>" + std::string(7, 'g') + "..."},
      {"bad key own-Q7vX%2Fm2R%2B9kLp%3DW3zY\n", "bad key <redacted>\\n"},
      {"\x1b[2J own-Q7vX/m2\xe2\x80\xaeR+9kLp=W3zY sk-proj-abcdefghijklmnop1234",
       "\\x1b[2J <redacted> <redacted>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownHostText(c.text, key), c.expected) << c.text;
}

// Saved keys go by value whatever their form; keys of no known form are only found so, and
// a saved key too short to tell from ordinary text stays.
TEST(CredentialEchoTest, SavedSecretsGoByValueBesideTheShapes) {
  const std::vector<std::string> saved = {"3f2b8c1e-7a4d-4e9b-9c2f-5d6e7f8a9b0c", "a1b2c3d4.Zx9Yw8Vu",
                                          "abc12", "3f2b8c1e"};
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"key 3f2b8c1e-7a4d-4e9b-9c2f-5d6e7f8a9b0c refused", "key <redacted> refused"},
      {"a1b2c3d4.Zx9Yw8Vu.", "<redacted>."},
      {"abc12 and 3f2b8c1e alone", "abc12 and <redacted> alone"},
      {"unknown pplx-0123456789abcdef0123 hf_0123456789abcdef0123", "unknown <redacted> <redacted>"},
      {"csk-0123456789abcdef0123 fw_0123456789abcdef0123", "<redacted> <redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutSavedSecrets(c.text, saved), c.expected) << c.text;
}

// Scheme words before a key, and full stops that end a word (a log's progress dots).
TEST(CredentialEchoTest, TheKeyScrubTakesTimeLinearInTheText) {
  std::string schemes;
  for (int i = 0; i < 200'000; ++i) schemes += "Bearer ";
  const std::string dots = "loading" + std::string(100'000, '.') + " done";
  struct Case {
    std::string_view name;
    std::string text, expectedEnd;
  };
  const Case cases[] = {
      {"scheme words", schemes + std::string(1'000'000, 'a'), "Bearer <redacted>"},
      {"full stops", dots, dots},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto scrubbed = withoutSecrets(c.text);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
    EXPECT_TRUE(scrubbed.ends_with(c.expectedEnd)) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::foundation
