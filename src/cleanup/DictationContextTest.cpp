#include "cleanup/DictationContext.h"

#include <gtest/gtest.h>

#include "cleanup/CommandRoute.h"
#include "cleanup/LLMProvider.h"

namespace tavrin::cleanup {
namespace {

TEST(AppCategoryTest, RawValuesAndLabelsRoundTrip) {
  struct Case {
    AppCategory category;
    std::string_view raw, label;
  };
  const Case cases[] = {{AppCategory::canvas, "canvas", "design"},
                        {AppCategory::email, "email", "email"},
                        {AppCategory::chatPersonal, "chatPersonal", "message"},
                        {AppCategory::chatWork, "chatWork", "chat"},
                        {AppCategory::code, "code", "code"},
                        {AppCategory::terminal, "terminal", "terminal"},
                        {AppCategory::notes, "notes", "notes"},
                        {AppCategory::docs, "docs", "document"},
                        {AppCategory::browser, "browser", "browser"},
                        {AppCategory::other, "other", "general"}};
  for (const Case& c : cases) {
    EXPECT_EQ(rawValue(c.category), c.raw);
    EXPECT_EQ(promptLabel(c.category), c.label);
    EXPECT_EQ(foundation::fromWireValue<AppCategory>(c.raw), c.category);
  }
  EXPECT_EQ(foundation::fromWireValue<AppCategory>("Email"), std::nullopt);
  EXPECT_EQ(foundation::fromWireValue<AppCategory>(""), std::nullopt);
}

TEST(AppCategoryTest, PromptHintsNameTheirContext) {
  EXPECT_EQ(DictationContext::promptHint(AppCategory::other), "General-purpose formatting.");
  EXPECT_EQ(DictationContext::promptHint(AppCategory::chatWork),
            "Work messaging context. Concise but clear. Professional-casual tone.");
  EXPECT_NE(DictationContext::promptHint(AppCategory::code).find("\u2014 camelCase"), std::string_view::npos);
}

TEST(LLMProviderTest, SixteenCasesWhoseRawValuesAreTheirNames) {
  EXPECT_EQ(foundation::allCases<LLMProvider>().size(), 16u);
  EXPECT_EQ(rawValue(LLMProvider::managedLocal), "managedLocal");
  EXPECT_EQ(rawValue(LLMProvider::togetherai), "togetherai");
  for (LLMProvider provider : foundation::allCases<LLMProvider>())
    EXPECT_EQ(foundation::fromWireValue<LLMProvider>(rawValue(provider)), provider);
  EXPECT_EQ(foundation::fromWireValue<LLMProvider>("ManagedLocal"), std::nullopt);
}

TEST(CommandRouteTest, RawValues) {
  EXPECT_EQ(rawValue(CommandRoute::rewriteSelection), "rewrite_selection");
  EXPECT_EQ(rawValue(CommandRoute::snippetInsert), "snippet_insert");
  EXPECT_EQ(foundation::fromWireValue<CommandRoute>("snippet_insert"), CommandRoute::snippetInsert);
  EXPECT_EQ(foundation::fromWireValue<CommandRoute>("rewriteSelection"), std::nullopt);
}

TEST(ClassifyApplicationTest, TablesPrefixAndNameRules) {
  struct Case {
    std::optional<std::string> bundleID, name;
    AppCategory expected;
  };
  const Case cases[] = {
      {"com.apple.Safari", "Safari", AppCategory::browser},
      {"com.apple.safari", "Whatever", AppCategory::other},  // the table is case-sensitive
      {"com.apple.safari", "Safari", AppCategory::browser},  // ... and the name rules take over
      {"com.JetBrains.intellij", "Finder", AppCategory::code},
      {"com.jetbrains.pycharm", std::nullopt, AppCategory::code},
      {std::nullopt, "Mailspring", AppCategory::email},
      {std::nullopt, "Android Studio", AppCategory::code},
      {std::nullopt, "Microsoft Teams (work or school)", AppCategory::chatWork},
      {std::nullopt, "Finder", AppCategory::other},
      {std::nullopt, "Notepad Editor", AppCategory::code},
      {std::nullopt, std::nullopt, AppCategory::other},
      {"org.unknown.App", std::nullopt, AppCategory::other},
      // Linux identities: desktop-file ids and WM_CLASS classes.
      {"code", "Visual Studio Code", AppCategory::code},
      {"org.gnome.Terminal", "Terminal", AppCategory::terminal},
      {"org.kde.konsole", "Konsole", AppCategory::terminal},
      {"XTerm", "xterm", AppCategory::terminal},
      {"thunderbird", "Thunderbird", AppCategory::email},
      {"org.gnome.Evolution", "Evolution", AppCategory::email},
      {"firefox", "Firefox", AppCategory::browser},
      {"Google-chrome", "Google Chrome", AppCategory::browser},
      {"slack", "Slack", AppCategory::chatWork},
      {"telegram-desktop", "Telegram", AppCategory::chatPersonal},
      {"obsidian", "Obsidian", AppCategory::notes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyApplication(FrontmostApplication{c.bundleID, c.name}), c.expected)
        << c.bundleID.value_or("-") << " / " << c.name.value_or("-");
  }
  EXPECT_EQ(classifyApplication(std::nullopt), AppCategory::other);
}

TEST(ClassifyApplicationTest, EarlierKeywordRowsWin) {
  struct Case {
    std::string_view name;
    AppCategory expected;
  };
  const Case cases[] = {{"mail for slack", AppCategory::email},
                        {"code terminal", AppCategory::code},
                        {"note word", AppCategory::notes},
                        {"zoom message", AppCategory::chatWork},
                        {"Safari", AppCategory::other}};  // the rules do not lower-case
  for (const Case& c : cases)
    EXPECT_EQ(DictationContext::categoryForApplication(c.name), c.expected) << c.name;
}

TEST(BrowserRefinementTest, WebMailAddressesAndTitles) {
  struct Case {
    std::optional<std::string> url, title;
    AppCategory expected;
  };
  const Case cases[] = {
      {"https://WWW.MAIL.GOOGLE.COM/mail/u/0", std::nullopt, AppCategory::email},
      {"https://outlook.live.com/mail/0/", std::nullopt, AppCategory::email},
      {"https://eu.mail.proton.me/inbox", std::nullopt, AppCategory::browser},  // no suffix matching
      {"https://www.icloud.com/Mail/inbox", std::nullopt, AppCategory::email},
      {"https://www.icloud.com/photos", std::nullopt, AppCategory::browser},
      {"mail.google.com", std::nullopt, AppCategory::browser},  // no host without a scheme
      {std::nullopt, "Inbox (3) - someone - Gmail", AppCategory::email},
      {std::nullopt, "Inbox \u2014 Gmail", AppCategory::browser},
      {"https://example.com", " Proton Mail ", AppCategory::email},
      {std::nullopt, std::nullopt, AppCategory::browser},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refineBrowserCategory(AppCategory::browser, c.url, c.title), c.expected)
        << c.url.value_or("-") << " / " << c.title.value_or("-");
  }
  EXPECT_EQ(refineBrowserCategory(AppCategory::notes, "https://mail.google.com/", std::nullopt),
            AppCategory::notes);
}

TEST(DictationContextScreenshotTest, JsonForm) {
  DictationContextScreenshot shot{"window", "image/png", "AAAA",       640,         480,
                                  3,        "code",      std::nullopt, std::nullopt};
  const std::string json = foundation::encodeJson(shot);
  EXPECT_EQ(json,
            R"({"captureMode":"window","mediaType":"image/png","base64Data":"AAAA","width":640,"height":480,)"
            R"("byteCount":3,"appBundleID":"code"})");
  EXPECT_EQ(foundation::decodeJson<DictationContextScreenshot>(json), shot);
  EXPECT_EQ(
      foundation::decodeJson<DictationContextScreenshot>(
          R"({"captureMode":"window","mediaType":"image/png","base64Data":"AAAA","width":640,"height":480,)"
          R"("byteCount":3,"appBundleID":"code","appName":null})"),
      shot);
  EXPECT_THROW(
      foundation::decodeJson<DictationContextScreenshot>(
          R"({"captureMode":"window","mediaType":"image/png","base64Data":"AAAA","width":640,"height":480})"),
      foundation::JsonDecodingError);
}

TEST(CommandRouteTest, JsonForm) {
  EXPECT_EQ(foundation::encodeJson(CommandRoute::rewriteSelection), R"("rewrite_selection")");
  EXPECT_EQ(foundation::decodeJson<CommandRoute>(R"("snippet_insert")"), CommandRoute::snippetInsert);
  EXPECT_THROW(foundation::decodeJson<CommandRoute>(R"("snippetInsert")"), foundation::JsonDecodingError);
}

}  // namespace
}  // namespace tavrin::cleanup
