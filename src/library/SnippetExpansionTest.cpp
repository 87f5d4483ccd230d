#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "library/SnippetStore.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::library {
namespace {

using cleanup::ItalicSpan;
using cleanup::StyledText;
using testing::uuidNumber;

Snippet snippet(std::uint8_t n, std::string trigger, std::string content,
                std::vector<std::string> aliases = {}) {
  return Snippet{uuidNumber(n),         std::move(trigger), std::move(aliases),
                 Snippet::Kind::insert, std::move(content), {}};
}

class SnippetExpansionTest : public ::testing::Test {
 protected:
  SnippetStore& storeWith(std::vector<Snippet> list) {
    store.setSnippets(std::move(list));
    return store;
  }
  std::string expanded(std::string text) {
    return store.expandSnippets(StyledText(std::move(text), {})).styledText.text;
  }

  foundation::InMemoryUserDefaults defaults;
  runtime::VirtualExecutor main;
  runtime::NotificationCenter notifications;
  SnippetStore store{defaults, "commandModeSnippets", main, testing::freshTestFolder(), notifications};
};

const Snippet kSignature = snippet(1, "signature", "Kind regards");

TEST_F(SnippetExpansionTest, ExpandsPhrasesInText) {
  struct Case {
    std::vector<Snippet> snippets;
    std::string input, expected;
  };
  const Case cases[] = {
      {{kSignature}, "Signature.", "Kind regards"},
      {{kSignature}, "Thanks, signature.", "Thanks, Kind regards."},
      {{kSignature}, "signature!  ", "Kind regards  "},
      {{kSignature}, "  signature?\n", "  Kind regards\n"},
      {{kSignature}, "signature,", "Kind regards,"},
      {{kSignature}, "my signature block here", "my Kind regards here"},
      {{kSignature}, "SIGNATURE", "Kind regards"},
      {{kSignature},
       "signatures mysignature signature_1 signature2",
       "signatures mysignature signature_1 signature2"},
      {{kSignature}, "\u00E9signature", "\u00E9signature"},
      {{snippet(2, "sign off", "Bye")}, "Sign\n off", "Bye"},
      {{snippet(2, "sign off", "Bye")}, "sign-off signoff sign, off", "sign-off signoff sign, off"},
      {{snippet(2, "thanks", "T1"), snippet(3, "thanks a lot", "T2")}, "thanks a lot", "T2"},
      {{kSignature, snippet(4, "signature block", "B")}, "signature block", "B"},
      {{snippet(5, "aa bb", "X"), snippet(6, "bb cc", "Y")}, "aa bb cc", "X cc"},
      {{snippet(7, "f(x)", "F")}, "plot f(x) now", "plot F now"},
      {{snippet(8, "hello, world", "H")}, "hello world, hello, world", "hello world, H"},
      {{kSignature, snippet(9, "signature", "Later")}, "signature", "Kind regards"},
      {{snippet(10, "sig", "S", {"autograph"})}, "autograph template and sig", "S and S"},
      {{snippet(11, "line", "one\ntwo")}, "a line", "a one\ntwo"},
      {{snippet(12, "!!!", "never"), snippet(13, "blank", " ")}, "!!! blank", "!!! blank"},
      {{snippet(14, "Stra\u00DFe", "St")}, "STRASSE  and\tstra\u00DFE", "St  and\tSt"},
      {{snippet(15, "I\u0307stanbul", "city")}, "\u0130stanbul", "city"},
  };
  for (const Case& c : cases) {
    storeWith(c.snippets);
    EXPECT_EQ(expanded(c.input), c.expected) << c.input;
  }
}

TEST_F(SnippetExpansionTest, ReportsMatchesInTextOrder) {
  storeWith({kSignature, snippet(2, "thanks", "Thank you")});
  const auto result = store.expandSnippets(StyledText("Thanks. my signature block here", {}));
  EXPECT_EQ(result.styledText.text, "Thank you. my Kind regards here");
  EXPECT_EQ(result.matches, (std::vector<SnippetExpansionMatch>{{uuidNumber(2), "Thanks", 9},
                                                                {uuidNumber(1), "signature block", 12}}));
}

TEST_F(SnippetExpansionTest, CarriesItalicSpansInUtf16Units) {
  struct Case {
    std::string text;
    std::vector<ItalicSpan> spans;
    std::string expectedText;
    std::vector<ItalicSpan> expectedSpans;
  };
  const Case cases[] = {
      {"hello world", {{6, 5}}, "Hi there world", {{9, 5}}},
      {"hello world", {{0, 11}}, "Hi there world", {{8, 6}}},
      // A span across the replaced stretch is split around the inserted content.
      {"a hello b", {{0, 9}}, "a Hi there b", {{0, 2}, {10, 2}}},
      // Text before the match that needs surrogate pairs counts two units per emoji.
      {"\U0001F600 hello \U0001F600", {{0, 2}, {9, 2}}, "\U0001F600 Hi there \U0001F600", {{0, 2}, {12, 2}}},
  };
  storeWith({snippet(1, "hello", "Hi there")});
  for (const Case& c : cases) {
    const auto result = store.expandSnippets(StyledText(c.text, c.spans));
    EXPECT_EQ(result.styledText.text, c.expectedText);
    EXPECT_EQ(result.styledText.italicSpans, c.expectedSpans) << c.text;
  }
}

TEST_F(SnippetExpansionTest, UnchangedInputComesBackExactly) {
  storeWith({kSignature});
  StyledText input;
  input.text = "nothing to see";
  input.italicSpans = {{5, 2}, {0, 0}, {1, 1}};
  const auto result = store.expandSnippets(input);
  EXPECT_EQ(result.styledText, input);
  EXPECT_TRUE(result.matches.empty());
  EXPECT_TRUE(store.expandSnippets(StyledText()).matches.empty());
}

TEST_F(SnippetExpansionTest, CommandMatching) {
  const Snippet block = snippet(4, "signature block", "B");
  struct Case {
    std::vector<Snippet> snippets;
    std::string spoken;
    std::optional<foundation::Uuid> expected;
  };
  const Case cases[] = {
      {{kSignature}, "Signature block.", uuidNumber(1)},
      {{kSignature}, "signature", uuidNumber(1)},
      {{kSignature}, "  SIGNATURE template!", uuidNumber(1)},
      {{kSignature}, "signature blocks", std::nullopt},
      {{kSignature}, "signature block please", std::nullopt},
      {{kSignature}, "?!", std::nullopt},
      {{kSignature, block}, "signature block", uuidNumber(4)},
      {{kSignature, snippet(9, "signature", "Later")}, "signature", uuidNumber(1)},
      {{snippet(9, "signature", "")}, "signature", std::nullopt},
      {{snippet(10, "sig", "S", {"autograph"})}, "Autograph snippet", uuidNumber(10)},
  };
  for (const Case& c : cases) {
    storeWith(c.snippets);
    const auto match = store.snippetMatchingCommand(c.spoken);
    EXPECT_EQ(match ? std::optional(match->id) : std::nullopt, c.expected) << c.spoken;
  }
}

TEST_F(SnippetExpansionTest, LaterSnippetReusingAPhraseMatchesOnlyOnceTheOwnerIsGone) {
  storeWith({kSignature, snippet(9, "signature", "Later")});
  EXPECT_EQ(expanded("signature"), "Kind regards");
  store.deleteSnippet(kSignature.id);
  EXPECT_EQ(expanded("signature"), "Later");
  EXPECT_EQ(store.snippetMatchingCommand("signature")->id, uuidNumber(9));
}

TEST_F(SnippetExpansionTest, OnlyPhrasesTheTextCanContainAreCompiledAfterAListChange) {
  std::vector<Snippet> list;
  for (std::uint8_t n = 0; n < 50; ++n) {
    list.push_back(
        snippet(n, "phrase " + std::to_string(n), "P" + std::to_string(n), {"alias " + std::to_string(n)}));
  }
  storeWith(list);
  EXPECT_EQ(store.compiledPatternCount(), 0u);
  EXPECT_EQ(expanded("nothing to expand here"), "nothing to expand here");
  EXPECT_EQ(store.compiledPatternCount(), 0u);

  // "phrase 1" can occur wherever "phrase 12" does; its pattern then decides.
  EXPECT_EQ(expanded("Say PHRASE   12 block now."), "Say P12 now.");
  EXPECT_EQ(store.compiledPatternCount(), 3u);  // "phrase 1", "phrase 12" and "phrase 12 block"

  storeWith(list);  // a sync assigns the same list again
  EXPECT_EQ(store.compiledPatternCount(), 0u);
  EXPECT_EQ(expanded("alias 7"), "P7");
  EXPECT_EQ(store.compiledPatternCount(), 1u);
}

TEST(SnippetOverlapTest, LongestThenExactThenEarlierWins) {
  using Candidate = SnippetStore::ExpansionCandidate;
  auto candidate = [](std::size_t location, std::size_t length, bool variant, std::int64_t index) {
    return Candidate{kSignature, {location, length}, "", variant, index};
  };
  const auto kept = SnippetStore::resolveOverlaps({candidate(4, 3, false, 1), candidate(0, 5, true, 0),
                                                   candidate(0, 5, false, 2), candidate(0, 9, false, 3),
                                                   candidate(9, 2, true, 1), candidate(9, 2, false, 1),
                                                   candidate(12, 1, false, 5), candidate(12, 1, false, 4)});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].sourceIndex, 3);
  EXPECT_FALSE(kept[1].isAlias);
  EXPECT_EQ(kept[2].sourceIndex, 4);
}

}  // namespace
}  // namespace tavrin::library
