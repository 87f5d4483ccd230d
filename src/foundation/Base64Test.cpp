#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include "foundation/RandomSource.h"
#include "foundation/Sha256.h"

namespace tavrin::foundation {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, EncodesAndDecodesTheRfc4648Vectors) {
  struct Case {
    std::string_view plain, encoded, urlEncoded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), bytesOf(c.plain)) << c.encoded;
    EXPECT_EQ(base64UrlEncode(c.plain), c.urlEncoded);
    EXPECT_EQ(base64UrlDecode(c.urlEncoded), bytesOf(c.plain)) << c.urlEncoded;
  }
}

TEST(Base64Test, RefusesAnythingButTheCanonicalForm) {
  for (std::string_view bad :
       {"Zg", "Zg=", "Zg===", "Z===", "====", "=Zg=", "Zg=a", "Zm9vYg=", "Zm9v====", "Zh==", "Zm9=", "Zm9v\n",
        "Zm 9v", " Zm9v", "Zm9v!A==", "-_-_", "Zg==Zg==", "Zm9vY"}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
  for (std::string_view bad : {"Zg==", "Zm8=", "+/+/", "Zm9vY", "Zh", "Zm9", "Zm9v\n", "Zm 9v"}) {
    EXPECT_EQ(base64UrlDecode(bad), std::nullopt) << bad;
  }
}

TEST(Base64Test, LenientModeSkipsUnknownCharactersButKeepsThePadding) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> plain;
  };
  const Case cases[] = {
      {"Zm9v\nYmFy", "foobar"}, {" Zm 9v!", "foo"},    {"Zh==", "f"},           {"Zm9=", "fo"},
      {"Zg", std::nullopt},     {"Zg=", std::nullopt}, {"Zm9vY", std::nullopt}, {"", ""},
  };
  for (const Case& c : cases) {
    const auto decoded = base64DecodeIgnoringUnknown(c.text);
    if (c.plain) {
      EXPECT_EQ(decoded, bytesOf(*c.plain)) << c.text;
    } else {
      EXPECT_EQ(decoded, std::nullopt) << c.text;
    }
  }
}

TEST(Base64Test, PkceVerifierAndChallengeHaveTheirLengths) {
  SeededRandomSource random{7};
  const std::string verifier = base64UrlEncode(random.bytes(64));
  Sha256 digest;
  digest.update(verifier);
  const std::string challenge = base64UrlEncode(digest.finish());
  EXPECT_EQ(verifier.size(), 86U);
  EXPECT_EQ(challenge.size(), 43U);
  EXPECT_EQ(verifier.find_first_of("+/="), std::string::npos);
  // The RFC 7636 example pair.
  Sha256 example;
  example.update("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(base64UrlEncode(example.finish()), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
}  // namespace tavrin::foundation
