#include "insertion/PasteRecords.h"

#include <gtest/gtest.h>

#include "foundation/JsonError.h"
#include "insertion/ClipboardManager.h"

namespace tavrin::insertion {
namespace {

TEST(PasteRecords, Fnv1a64MatchesPublishedVectors) {
  struct Case {
    std::string_view input;
    uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"b", 0xaf63df4c8601f1a5ULL},
      {"foobar", 0x85944171f73967e8ULL},
      {"chongo was here!\n", 0x46810940eff5f915ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a64(c.input), c.hash) << c.input;
}

TEST(PasteRecords, CanonicalKeyAndHashOfBareSurface) {
  SurfaceSignature signature =
      makeSurfaceSignature(FallbackRouteReason::shortPlainText, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(signature.canonicalKey(),
            "category:unknown|unknown|shortPlainText|unknown|unknown|value:0|range:0");
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016llx",
                static_cast<unsigned long long>(fnv1a64(signature.canonicalKey())));
  EXPECT_EQ(surfaceSignatureHash(signature), expected);
}

TEST(PasteRecords, HashKeepsLeadingZeros) {
  // Search a key whose hash starts with a zero digit, then check the printed form.
  for (int i = 0;; ++i) {
    SurfaceSignature signature{"app" + std::to_string(i), "other", "browser", "r", "s", true, false};
    if (fnv1a64(signature.canonicalKey()) >> 60 != 0) continue;
    std::string hash = surfaceSignatureHash(signature);
    EXPECT_EQ(hash.size(), 16u);
    EXPECT_EQ(hash[0], '0');
    break;
  }
}

TEST(PasteRecords, SignatureIgnoresContentButNotShape) {
  PasteTarget a;
  a.value = "one";
  a.selectedRange = Utf16Range{0, 1};
  a.role = "text";
  a.hasValueAttribute = true;
  a.hasSelectedRangeAttribute = true;
  PasteTarget b = a;
  b.value = "two words";
  b.selectedRange = Utf16Range{3, 0};
  auto sign = [](const PasteTarget& t) {
    return makeSurfaceSignature(FallbackRouteReason::browser, AppCategory::browser, "chrome", t);
  };
  EXPECT_EQ(sign(a), sign(b));
  b.subrole = "search";
  EXPECT_NE(sign(a).canonicalKey(), sign(b).canonicalKey());
  EXPECT_EQ(sign(a).canonicalKey(), "chrome|browser|browser|text|unknown|value:1|range:1");
}

TEST(PasteRecords, FallbackRoutes) {
  struct Case {
    std::string text;
    std::optional<AppCategory> category;
    FallbackRouteReason reason;
    bool newline;
    bool tab;
  };
  const Case cases[] = {
      {std::string(1000, 'x'), AppCategory::chatWork, FallbackRouteReason::shortPlainText, false, false},
      {std::string(1001, 'x'), AppCategory::chatWork, FallbackRouteReason::longPlainText, false, false},
      {"ls -la", AppCategory::terminal, FallbackRouteReason::shortPlainText, false, false},
      {"a\nb", AppCategory::terminal, FallbackRouteReason::terminal, true, false},
      {"a\tb", AppCategory::code, FallbackRouteReason::structuredText, false, true},
      {"a\tb", std::nullopt, FallbackRouteReason::structuredText, false, true},
      {"hello", AppCategory::browser, FallbackRouteReason::browser, false, false},
      {"a\nb", AppCategory::browser, FallbackRouteReason::structuredText, true, false},
      {"a\r\nb", std::nullopt, FallbackRouteReason::structuredText, true, false},
      {"a\u2028b", AppCategory::notes, FallbackRouteReason::structuredText, true, false},
      {"a\u0085b", AppCategory::notes, FallbackRouteReason::structuredText, true, false},
      {"hello", std::nullopt, FallbackRouteReason::shortPlainText, false, false},
  };
  for (const auto& c : cases) {
    FallbackRoute route = chooseFallbackRoute(c.text, c.category);
    EXPECT_EQ(route.reason, c.reason) << c.text.substr(0, 10);
    EXPECT_EQ(route.containsNewline, c.newline) << c.text.substr(0, 10);
    EXPECT_EQ(route.containsTab, c.tab) << c.text.substr(0, 10);
    EXPECT_EQ(route.transport, InsertionTransport::cmdv);
  }
  // User-perceived characters count, not bytes: 1000 accented letters are short.
  std::string accented;
  for (int i = 0; i < 1000; ++i) accented += "e\u0301";
  EXPECT_EQ(chooseFallbackRoute(accented, AppCategory::docs).reason, FallbackRouteReason::shortPlainText);
  EXPECT_EQ(chooseFallbackRoute(accented + "e", AppCategory::docs).reason,
            FallbackRouteReason::longPlainText);
}

TEST(PasteRecords, ClipboardProfiles) {
  const AppCategory rich[] = {AppCategory::email, AppCategory::chatPersonal, AppCategory::chatWork,
                              AppCategory::notes, AppCategory::docs,         AppCategory::browser};
  const AppCategory plain[] = {AppCategory::code, AppCategory::terminal, AppCategory::canvas,
                               AppCategory::other};
  for (AppCategory category : rich) {
    EXPECT_EQ(chooseClipboardProfile("a\nb", {}, category), ClipboardProfile::richParagraphs);
    EXPECT_EQ(chooseClipboardProfile("ab", {}, category), ClipboardProfile::plainTextOnly);
  }
  for (AppCategory category : plain) {
    EXPECT_EQ(chooseClipboardProfile("a\nb", {}, category), ClipboardProfile::plainTextOnly);
    EXPECT_EQ(chooseClipboardProfile("ab", {{0, 1}}, category), ClipboardProfile::richParagraphs);
  }
  EXPECT_EQ(chooseClipboardProfile("a\nb", {}, std::nullopt), ClipboardProfile::plainTextOnly);
}

TEST(PasteRecords, TargetMetadataWithAndWithoutRange) {
  PasteTarget target;
  target.pid = 42;
  target.value = "héllo";
  target.role = "text";
  target.hasValueAttribute = true;
  Metadata metadata = target.diagnosticMetadata();
  EXPECT_EQ(metadata, (Metadata{{"capturedPID", "42"},
                                {"targetRole", "text"},
                                {"targetSubrole", "nil"},
                                {"targetHasValueAttribute", "true"},
                                {"targetHasSelectedRangeAttribute", "false"},
                                {"targetValueLength", "5"},
                                {"targetSelectedRangeAvailable", "false"},
                                {"targetAppCategory", "nil"}}));
  target.selectedRange = Utf16Range{1, 2};
  target.appBundleID = "org.example.Editor";
  target.appCategory = AppCategory::code;
  metadata = target.diagnosticMetadata();
  EXPECT_EQ(metadata["targetSelectedRangeLocation"], "1");
  EXPECT_EQ(metadata["targetSelectedRangeLength"], "2");
  EXPECT_EQ(metadata["targetAppBundleID"], "org.example.Editor");
  EXPECT_EQ(metadata["targetAppCategory"], "code");
}

TEST(PasteRecords, RouteAndClipboardMetadata) {
  FallbackRoute route = chooseFallbackRoute("one\ntwo", AppCategory::email);
  Metadata metadata = routeDiagnosticMetadata(route, "one\ntwo", {{0, 3}}, AppCategory::email, std::nullopt);
  EXPECT_EQ(metadata["routeReason"], "structuredText");
  EXPECT_EQ(metadata["transport"], "cmdv");
  EXPECT_EQ(metadata["textLength"], "7");
  EXPECT_EQ(metadata["italicSpanCount"], "1");
  EXPECT_EQ(metadata["italicSpanRanges"], "0:3");
  EXPECT_EQ(metadata.count("appBundleID"), 0u);

  ClipboardPayload payload{"one\ntwo", std::string("<p>x</p>"), std::nullopt};
  Metadata clipboard =
      clipboardDiagnosticMetadata(payload, ClipboardProfile::richParagraphs, "one\ntwo", {}, std::nullopt);
  EXPECT_EQ(clipboard["clipboardFormats"], "plain,html");
  EXPECT_EQ(clipboard["htmlBytes"], "8");
  EXPECT_EQ(clipboard["rtfBytes"], "0");
  EXPECT_EQ(clipboard["appCategory"], "nil");
  EXPECT_EQ(clipboard["italicSpanRanges"], "none");
}

TEST(PasteRecords, RawNamesAndPolicyRecordCoding) {
  EXPECT_EQ(rawText(TargetedPasteFailureReason::selectionRestoreFailed), "selection_restore_failed");
  EXPECT_EQ(rawText(ClipboardRestoreOutcome::restoreSkippedClipboardChanged),
            "restoreSkippedClipboardChanged");
  EXPECT_EQ(foundation::fromWireValue<InsertionResult>("clipboardOnly"), InsertionResult::clipboardOnly);
  EXPECT_EQ(foundation::fromWireValue<InsertionTransport>("keyStroke"), std::nullopt);

  SurfacePolicyRecord record{SurfaceRestorePolicy::strictRetain, 3};
  EXPECT_EQ(foundation::decodeJson<SurfacePolicyRecord>(foundation::encodeJson(record)), record);
  EXPECT_EQ(foundation::decodeJson<SurfacePolicyRecord>(R"({"policy":"strictRetain","hardFailureStreak":3})"),
            record);
  for (const char* bad : {R"({"policy":"lenient","hardFailureStreak":1})", R"({"policy":"strictRetain"})",
                          R"({"hardFailureStreak":1})"}) {
    EXPECT_THROW(foundation::decodeJson<SurfacePolicyRecord>(bad), foundation::JsonDecodingError) << bad;
  }
}

}  // namespace
}  // namespace tavrin::insertion
