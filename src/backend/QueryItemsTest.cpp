#include "backend/QueryItems.h"

#include <gtest/gtest.h>

namespace tavrin::backend {
namespace {

TEST(QueryItemsTest, DecodingReadsEscapesKeepsPlusAndTellsMissingValuesFromEmptyOnes) {
  EXPECT_EQ(
      QueryItems::decode("a=x%20y+z&b&c=&=v&&d=%zz%4"),
      (std::vector<QueryItem>{{"a", "x y+z"}, {"b", std::nullopt}, {"c", ""}, {"", "v"}, {"d", "%zz%4"}}));
  EXPECT_EQ(QueryItems::decode(""), std::vector<QueryItem>{});
}

TEST(QueryItemsTest, EncodedItemsReadBackUnchanged) {
  const std::vector<std::pair<std::string, std::string>> items = {
      {"redirect_uri", "tavrin://auth/callback"}, {"scope", "openid email"}, {"odd", "&=+%#é"}};
  const auto decoded = QueryItems::decode(QueryItems::encode(items));
  ASSERT_EQ(decoded.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(decoded[i].name, items[i].first);
    EXPECT_EQ(decoded[i].value, items[i].second);
  }
}

}  // namespace
}  // namespace tavrin::backend
