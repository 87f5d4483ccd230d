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

// The normal and abnormal examples of RFC 3986 (section 5.4), and a listing's next page
// named by a path relative to the page itself.
TEST(UrlComponentsTest, ResolvesReferencesAsTheRfcDoes) {
  struct Case {
    std::string_view reference, resolved;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveUrlReference("http://a/b/c/d;p?q", c.reference), c.resolved) << c.reference;
  EXPECT_EQ(resolveUrlReference("http://127.0.0.1:8/api/models/o/n/tree/main?recursive=true",
                                "main?recursive=true&cursor=1"),
            "http://127.0.0.1:8/api/models/o/n/tree/main?recursive=true&cursor=1");
  EXPECT_EQ(resolveUrlReference("http://h", "x"), "http://h/x");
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
