#include "itn/taggers/Electronic.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(ElectronicTest, WritesAddressesAndDottedNames) {
  const TaggerCase cases[] = {
      {"john at example dot com", "john@example.com"},
      {"John Smith at Example dot com", "johnsmith@example.com"},
      {"john dot doe at example dot co dot uk", "john.doe@example.co.uk"},
      {"john underscore doe at mail dot com", "john_doe@mail.com"},
      {"J O E at mail dot com", "J0E@mail.com"},
      {"agent double o seven at mail dot com", "agentdouble07@mail.com"},
      {"john at my site dot com", "john@mysite.com"},
      {"dot john at mail dot com", "dot john@mail.com"},
      {"john at example", std::nullopt},
      {"h t t p s colon slash slash example dot com", "https://example.com"},
      {"http colon slash slash example dot com slash page", "http://example.com/page"},
      {"w w w dot example dot com", "www.example.com"},
      {"example dot com", "example.com"},
      {"g o o g l e dot com", "google.com"},
      {"the dot", std::nullopt},
      {"dot", std::nullopt},
      {"i saw a dot on the map", "isawa.onthemap"},
      {"email me at john at example dot com", "emailme@johnatexample.com"},
      // The user part is cut from the typed text even when lower-casing changes lengths.
      {"ÄBC at example dot com", "äbc@example.com"},
      {"İX AT example dot com", "i\u0307x@example.com"},
  };
  expectTaggerCases(tagElectronic, cases);
}

TEST(ElectronicTest, InsideASentenceAnswersOnlyForAddressShapedSpans) {
  const TaggerCase cases[] = {
      {"example dot com", "example.com"},
      {"john at example dot com", "john@example.com"},
      {"a dot b c at g mail dot com", "a.bc@gmail.com"},
      {"h t t p s colon slash slash example dot com slash page", "https://example.com/page"},
      {"w w w dot example dot org", "www.example.org"},
      {"i saw a dot on the map", std::nullopt},
      {"a dot on", std::nullopt},
      {"visit example dot com", std::nullopt},
      {"email me at john at example dot com", std::nullopt},
      {"john at example", std::nullopt},
      {"example dot", std::nullopt},
  };
  expectTaggerCases(tagElectronicInSentence, cases);
}

}  // namespace
}  // namespace tavrin::itn
