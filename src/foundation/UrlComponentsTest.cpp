#include "foundation/UrlComponents.h"

#include <gtest/gtest.h>

namespace tavrin::foundation {
namespace {

TEST(UrlComponentsTest, SplitsReferencesIntoTheirParts) {
  struct Case {
    std::string_view text;
    UrlComponents expected;
  };
  const Case cases[] = {
      {"https://user:pw@example.org:8443/a%20b/c?q=1&r=2#top",
       {"https", "user", "pw", "example.org", "8443", "/a%20b/c", "q=1&r=2", "top"}},
      {"http://[::1]:8080/x", {"http", {}, {}, "[::1]", "8080", "/x", {}, {}}},
      {"file:///tmp/x", {"file", {}, {}, "", {}, "/tmp/x", {}, {}}},
      {"mailto:a@b.org", {"mailto", {}, {}, {}, {}, "a@b.org", {}, {}}},
      {"//host/path", {{}, {}, {}, "host", {}, "/path", {}, {}}},
      {"a/b:c", {{}, {}, {}, {}, {}, "a/b:c", {}, {}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlComponents::parse(c.text), c.expected) << c.text;
}

TEST(UrlComponentsTest, RejectsTextThatIsNoUriReference) {
  for (const std::string_view text : {"has space", "http://h/%zz", "http://h/%4", "1abc:x", "http://h:80a/",
                                      "http://[::1/", "a\"b", "ümlaut"}) {
    EXPECT_FALSE(UrlComponents::parse(text)) << text;
  }
}

// Plain http is fine to a server on this computer and nowhere else; a name that only looks
// like loopback is not.
TEST(UrlComponentsTest, OnlyHttpToAnotherHostIsUnencryptedRemote) {
  struct Case {
    std::string_view url;
    bool unencryptedRemote;
  };
  const Case cases[] = {
      {"http://localhost:11434/v1", false},
      {"HTTP://LocalHost./v1", false},
      {"http://127.0.0.1:8080/v1", false},
      {"http://127.255.3.4/v1", false},
      {"http://[::1]:8080/v1", false},
      {"https://api.example.org/v1", false},
      {"https://192.168.1.20/v1", false},
      {"http://192.168.1.20:11434/v1", true},
      {"http://api.example.org/v1", true},
      {"http://127.0.0.1.example.org/v1", true},
      {"http://127.evil.example/v1", true},
      {"http://localhost.example.org/v1", true},
      {"http://127.0.0.256/v1", true},
      {"http://127.1/v1", true},
      {"http://0.0.0.0:8080/v1", true},
      {"http://[::ffff:10.0.0.1]/v1", true},
      {"not a url", false},
      {"/relative/path", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUnencryptedRemoteURL(c.url), c.unencryptedRemote) << c.url;
}

}  // namespace
}  // namespace tavrin::foundation
