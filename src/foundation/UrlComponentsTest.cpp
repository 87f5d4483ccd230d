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

}  // namespace
}  // namespace tavrin::foundation
