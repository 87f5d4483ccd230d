#include "cleanup/StructuredSpanGuard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "cleanup/SpanDetection.h"
#include "cleanup/TranscriptSanitizer.h"

namespace tavrin::cleanup::StructuredSpanGuard {
namespace {

struct Protected {
  SpanKind kind;
  std::string raw, formatted;
};

// The spans a transcript protects, in order of position.
std::vector<Protected> protectedSpans(std::string_view text) {
  std::vector<Protected> out;
  GuardResult result = apply(text);
  if (const auto* plan = std::get_if<GuardPlan>(&result)) {
    for (const auto& entry : plan->entries) out.push_back({entry.kind, entry.rawText, entry.formatted});
  }
  return out;
}

MATCHER_P3(IsSpan, kind, raw, formatted, "") {
  return arg.kind == kind && arg.raw == raw && arg.formatted == formatted;
}

struct Case {
  std::string_view text;
  std::vector<Protected> expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<Protected> actual = protectedSpans(c.text);
    ASSERT_EQ(actual.size(), c.expected.size()) << c.text;
    for (size_t i = 0; i < actual.size(); ++i) {
      EXPECT_THAT(actual[i], IsSpan(c.expected[i].kind, c.expected[i].raw, c.expected[i].formatted))
          << c.text;
    }
  }
}

TEST(SpanTokenizerTest, TokensKeepPunctuationButMatchWithout) {
  std::vector<WordToken> tokens = tokenize("  Five,\tcom.  o'clock\na.m. - ");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].text, "Five,");
  EXPECT_EQ(tokens[0].matchLower, "five");
  EXPECT_EQ(tokens[1].matchLower, "com");
  EXPECT_EQ(tokens[2].matchLower, "o'clock");
  EXPECT_EQ(tokens[3].matchLower, "a.m");
  EXPECT_TRUE(tokens[4].isPunctuationOnly());
  EXPECT_FALSE(tokenize("+")[0].isPunctuationOnly());
  EXPECT_EQ(tokens[1].range, (text::ByteRange{8, 12}));
  EXPECT_TRUE(tokenize(" \n ").empty());
}

TEST(WrittenSpanTest, Detectors) {
  expectCases({
      {"mail Sky.Blue@Example.COM now", {{SpanKind::email, "Sky.Blue@Example.COM", "sky.blue@example.com"}}},
      {"see https://a.dev/x?y=1, then", {{SpanKind::url, "https://a.dev/x?y=1,", "https://a.dev/x?y=1,"}}},
      {"go to www.example.com/docs.", {{SpanKind::url, "www.example.com/docs.", "www.example.com/docs."}}},
      // The e-mail wins over the web address that holds it.
      {"https://x.io/me@site.com", {{SpanKind::email, "me@site.com", "me@site.com"}}},
      {"host 192.168.0.1 up", {{SpanKind::ip, "192.168.0.1", "192.168.0.1"}}},
      {"host 010.001.000.255 up", {{SpanKind::ip, "010.001.000.255", "010.001.000.255"}}},
      // An octet above 255 does not hide the text from the phone patterns.
      {"at 555.123.4567.256", {{SpanKind::phone, "555.123.4567", "555.123.4567"}}},
      {"call 555.123.4567 now", {{SpanKind::phone, "555.123.4567", "555.123.4567"}}},
      {"call +1 415-555-1212 now", {{SpanKind::phone, "+1 415-555-1212", "+1 415-555-1212"}}},
      {"call 555-1234 x 12 now", {{SpanKind::phone, "555-1234 x 12", "555-1234 x 12"}}},
      {"call (555) 123-4567 now", {{SpanKind::phone, "(555) 123-4567", "(555) 123-4567"}}},
      // Three dots: the ten-digit pattern drops it; the seven-digit one takes the tail.
      {"dial 415.555.1212 ext. 99", {{SpanKind::phone, "555.1212 ext. 99", "555.1212 ext. 99"}}},
  });
}

TEST(SpokenAddressTest, EmailsAndWebAddresses) {
  expectCases({
      {"meet at noon", {}},
      {"she is at home", {}},
      {"sky dot blue at example dot io",
       {{SpanKind::email, "sky dot blue at example dot io", "sky.blue@example.io"}}},
      {"write to S K Y at Example dot IO.",
       {{SpanKind::email, "S K Y at Example dot IO.", "sky@example.io"}}},
      {"email at example dot io", {{SpanKind::email, "email at example dot io", "email@example.io"}}},
      // "a" right before "at" is a stop word: no e-mail, though the host still reads as a web address.
      {"s k a at example dot io", {{SpanKind::url, "example dot io", "example.io"}}},
      // The e-mail detector runs first and takes the whole run; the web-address detector skips it.
      {"www dot sky dot blue at example dot io",
       {{SpanKind::email, "www dot sky dot blue at example dot io", "www.sky.blue@example.io"}}},
      // Not an e-mail after "my email"; what follows still reads as a web address.
      {"my email at example dot io", {{SpanKind::url, "example dot io", "example.io"}}},
      {"reach j o e at example.com today", {{SpanKind::email, "j o e at example.com", "joe@example.com"}}},
      {"reach joe at example.shop today", {}},
      {"reach joe at example dot shop today", {}},
      {"blue dot j at example dot io", {{SpanKind::email, "dot j at example dot io", ".j@example.io"}}},
      {"joe at mail dot example dot co dot uk",
       {{SpanKind::email, "joe at mail dot example dot co", "joe@mail.example.co"}}},
      {"joe at example dot com dot net",
       {{SpanKind::email, "joe at example dot com dot net", "joe@example.com.net"}}},
      {"w w w dot example dot dev", {{SpanKind::url, "w w w dot example dot dev", "www.example.dev"}}},
      {"w dot example dot dev", {{SpanKind::url, "w dot example dot dev", "www.example.dev"}}},
      {"https colon slash slash example dot dev",
       {{SpanKind::url, "https colon slash slash example dot dev", "https://example.dev"}}},
      {"https colon slash slash example", {}},
      {"shop dot example dot com", {{SpanKind::url, "shop dot example dot com", "shop.example.com"}}},
      {"the dot com era", {}},
      // The address ends with its top-level domain unless a connector word carries it on.
      {"visit shop dot example dot com for more details",
       {{SpanKind::url, "shop dot example dot com", "shop.example.com"}}},
      {"read example dot com slash docs for details",
       {{SpanKind::url, "example dot com slash docs", "example.com/docs"}}},
      {"see example dot com dash beta now",
       {{SpanKind::url, "example dot com dash beta", "example.com-beta"}}},
  });
}

TEST(SpokenNumberTest, Detectors) {
  expectCases({
      {"one nine two dot one six eight dot oh dot one",
       {{SpanKind::ip, "one nine two dot one six eight dot oh dot one", "192.168.0.1"}}},
      {"two five six dot one dot one dot one", {}},
      {"four four seven one dot one dot one dot one", {}},
      {"five one nine two dot one dot one dot one", {}},
      {"zip code is nine four one oh seven", {{SpanKind::postalCode, "nine four one oh seven", "94107"}}},
      {"zip code nine four one oh seven one two three four",
       {{SpanKind::postalCode, "nine four one oh seven one two three four", "94107-1234"}}},
      {"postal code 9 4 1 0 7", {{SpanKind::postalCode, "9 4 1 0 7", "94107"}}},
      {"zip code nine four one oh seven two", {}},
      {"I live at four oh seven main street", {{SpanKind::addressNumber, "four oh seven", "407"}}},
      {"the house is 4 oh 7 on the hill", {{SpanKind::addressNumber, "4 oh 7", "407"}}},
      {"I live at 7 main street", {}},
      {"the code is four four seven one", {{SpanKind::digitSequence, "four four seven one", "4471"}}},
      {"four four seven one", {}},
      {"my phone is four four seven one", {}},
      {"five five five one two three four",
       {{SpanKind::phone, "five five five one two three four", "555-1234"}}},
      {"triple five one two three four", {{SpanKind::phone, "triple five one two three four", "555-1234"}}},
      {"it is five five five one two three four",
       {{SpanKind::digitSequence, "five five five one two three four", "5551234"}}},
      {"one eight hundred five five five", {}},
      {"five five five one two three four dollars", {}},
      {"dollars five five five one two three four", {}},
      {"five five five one two three four percent", {}},
      {"five five five one two three four pm", {}},
      {"call area code four one five five five five one two one two",
       {{SpanKind::phone, "area code four one five five five five one two one two", "415-555-1212"}}},
      {"ring one four one five five five five one two one two",
       {{SpanKind::phone, "one four one five five five five one two one two", "+1 415-555-1212"}}},
      {"ring five five five one two three four extension one two",
       {{SpanKind::phone, "five five five one two three four extension one two", "555-1234 ext. 12"}}},
      // An extension of seven digits is not taken; those digits are a number of their own.
      {"ring five five five one two three four x 1234567",
       {{SpanKind::phone, "five five five one two three four", "555-1234"},
        {SpanKind::phone, "1234567", "1234567"}}},
      {"ring five five five one two three four five",
       {{SpanKind::phone, "five five five one two three four five", "55512345"}}},
      {"phone one two three four five six seven eight nine",
       {{SpanKind::phone, "one two three four five six seven eight nine", "123456789"}}},
      {"twelve", {}},
  });
}

TEST(GuardPlanTest, PassthroughWithoutSpans) {
  EXPECT_TRUE(std::holds_alternative<Passthrough>(apply("")));
  EXPECT_TRUE(std::holds_alternative<Passthrough>(apply("nothing to see here")));
  const std::set<SpanKind> none;
  EXPECT_TRUE(std::holds_alternative<Passthrough>(StructuredSpanGuard::apply("joe@example.com", none)));
}

TEST(GuardPlanTest, OnlyAnEmailBypassesTheModel) {
  GuardPlan plan = std::get<GuardPlan>(apply("sky dot blue at example dot io"));
  ASSERT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.entries[0].placeholder, "[[TAVRIN_EMAIL_1]]");
  EXPECT_EQ(plan.shieldedText, "[[TAVRIN_EMAIL_1]]");
  EXPECT_TRUE(plan.shouldBypassLLM);
  EXPECT_EQ(plan.originalText, "sky dot blue at example dot io");
}

TEST(GuardPlanTest, PlaceholdersNumberedPerKindInOrderOfPosition) {
  GuardPlan plan = std::get<GuardPlan>(apply("write a@b.io or call 555-123-4567 or c@d.io."));
  ASSERT_EQ(plan.entries.size(), 3u);
  EXPECT_EQ(plan.entries[0].placeholder, "[[TAVRIN_EMAIL_1]]");
  EXPECT_EQ(plan.entries[1].placeholder, "[[TAVRIN_PHONE_1]]");
  EXPECT_EQ(plan.entries[2].placeholder, "[[TAVRIN_EMAIL_2]]");
  EXPECT_EQ(plan.shieldedText, "write [[TAVRIN_EMAIL_1]] or call [[TAVRIN_PHONE_1]] or [[TAVRIN_EMAIL_2]].");
  EXPECT_FALSE(plan.shouldBypassLLM);
  EXPECT_EQ(placeholderKindName(SpanKind::postalCode), "POSTALCODE");
  EXPECT_EQ(placeholderKindName(SpanKind::digitSequence), "DIGITSEQUENCE");
}

TEST(GuardPlanTest, ASanitizedAreaCodeIsProtectedWithItsNumber) {
  const std::string sanitized = TranscriptSanitizer::sanitize("call (555) 123-4567 (laughs)");
  EXPECT_EQ(sanitized, "call (555) 123-4567");
  GuardPlan plan = std::get<GuardPlan>(apply(sanitized));
  ASSERT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.entries[0].kind, SpanKind::phone);
  EXPECT_EQ(plan.entries[0].rawText, "(555) 123-4567");
  EXPECT_EQ(plan.shieldedText, "call [[TAVRIN_PHONE_1]]");
}

TEST(GuardPlanTest, OriginalRangeCountsUtf16Units) {
  GuardPlan plan = std::get<GuardPlan>(apply("\U0001F600 \u00e9 joe@example.com"));
  EXPECT_EQ(plan.entries[0].originalRange, (Utf16Range{5, 15}));
}

TEST(GuardPlanTest, BypassRule) {
  struct BypassCase {
    std::string_view text;
    bool bypass;
  };
  const BypassCase cases[] = {
      {"my address is four oh seven main street", true},
      {"four oh seven main street thanks", false},
      {"please send it to joe@example.com", true},
      {"thanks joe@example.com", false},
      {"call 555-123-4567.", true},
  };
  for (const BypassCase& c : cases)
    EXPECT_EQ(std::get<GuardPlan>(apply(c.text)).shouldBypassLLM, c.bypass) << c.text;
  const std::vector<GuardPlan::PlaceholderEntry> one{
      {"[[TAVRIN_EMAIL_1]]", "a@b.io", "a@b.io", SpanKind::email, {}}};
  EXPECT_TRUE(shouldBypassLLM("[[TAVRIN_EMAIL_1]]!", one));
  EXPECT_FALSE(shouldBypassLLM("([[TAVRIN_EMAIL_1]])", one));
  EXPECT_FALSE(shouldBypassLLM("", {}));
}

TEST(GuardPlanTest, ReplacementTextGivesSwallowedPunctuationBack) {
  struct ReplacementCase {
    std::string_view raw, formatted, expected;
  };
  const ReplacementCase cases[] = {{"example dot com.", "example.com", "example.com."},
                                   {"five five five one two three four,", "555-1234", "555-1234,"},
                                   {"www.example.com.", "www.example.com.", "www.example.com."},
                                   {"joe@example.com", "joe@example.com", "joe@example.com"},
                                   {"(four oh seven)!", "407", "407)!"}};
  for (const ReplacementCase& c : cases) {
    GuardPlan::PlaceholderEntry entry{
        "[[TAVRIN_URL_1]]", std::string(c.formatted), std::string(c.raw), SpanKind::url, {}};
    EXPECT_EQ(replacementText(entry), c.expected) << c.raw;
  }
  GuardPlan plan = std::get<GuardPlan>(apply("go to example dot com."));
  EXPECT_EQ(replacementPairs(plan.entries),
            (std::vector<std::pair<std::string, std::string>>{{"[[TAVRIN_URL_1]]", "example.com."}}));
}

TEST(SpanValidationTest, DigitsAndLettersMustMatchTheirSource) {
  DetectedSpan phone;
  phone.kind = SpanKind::phone;
  phone.formatted = "555-1234";
  phone.sourceDigits = "5551234";
  EXPECT_TRUE(validate(phone));
  phone.formatted = "555-1243";
  EXPECT_FALSE(validate(phone));

  DetectedSpan email;
  email.kind = SpanKind::email;
  email.formatted = "sky.blue@example.io";
  email.sourceLetters = "SkyBlue";
  EXPECT_TRUE(validate(email));
  email.formatted = "sky.bleu@example.io";
  EXPECT_FALSE(validate(email));

  DetectedSpan url;
  url.kind = SpanKind::url;
  url.formatted = "anything";
  EXPECT_TRUE(validate(url));
}

TEST(SpanKindTest, RawValues) {
  for (SpanKind kind : foundation::allCases<SpanKind>())
    EXPECT_EQ(foundation::fromWireValue<SpanKind>(rawValue(kind)), kind);
  EXPECT_EQ(rawValue(SpanKind::addressNumber), "addressNumber");
  EXPECT_EQ(foundation::fromWireValue<SpanKind>("Phone"), std::nullopt);
}

TEST(SpanHelpersTest, WrittenDomainsAndPhoneForms) {
  EXPECT_TRUE(isWrittenDomain("example.com"));
  EXPECT_TRUE(isWrittenDomain("my-site.example.io"));
  EXPECT_FALSE(isWrittenDomain("example.shop"));
  EXPECT_FALSE(isWrittenDomain("-bad.com"));
  EXPECT_FALSE(isWrittenDomain("a..com"));
  EXPECT_FALSE(isWrittenDomain("com"));
  EXPECT_FALSE(isWrittenDomain("a/b.com"));
  EXPECT_EQ(formatPhoneDigits("14155551212"), "+1 415-555-1212");
  EXPECT_EQ(formatPhoneDigits("24155551212"), "24155551212");
  EXPECT_EQ(formatPhoneDigits("4155551212"), "415-555-1212");
  EXPECT_EQ(formatPhoneDigits("5551212"), "555-1212");
  EXPECT_EQ(formatPhoneDigits("55512123"), "55512123");
  EXPECT_EQ(localPartLetters("Sky.Blue@x.io"), "skyblue");
  EXPECT_EQ(localPartLetters("no-at-sign"), "noatsign");
  EXPECT_TRUE(isAllLetters(""));
  EXPECT_FALSE(isAllLetters("a1"));
}

TEST(TextSupportTest, AsciiNumbersAreTheDigitsAsInTheUnicodeProperty) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(text::isNumber(c),
              u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
        << static_cast<int>(c);
  }
  EXPECT_TRUE(text::isNumber(U'\u00B2'));
}

}  // namespace
}  // namespace tavrin::cleanup::StructuredSpanGuard
