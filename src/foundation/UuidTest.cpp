#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace tavrin::foundation {
namespace {

TEST(UuidTest, RandomUuidsAreVersion4AndRepeatableFromASeed) {
  SeededRandomSource first{42};
  SeededRandomSource second{42};
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const Uuid uuid = Uuid::random(first);
    EXPECT_EQ(uuid, Uuid::random(second));
    const std::string text = uuid.uuidString();
    ASSERT_EQ(text.size(), 36U);
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string_view{"89AB"}.find(text[19]), std::string_view::npos) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100U);
}

TEST(UuidTest, WritesUpperAndLowerCaseAndReadsBoth) {
  const auto uuid = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(uuid.has_value());
  EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(uuid->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(Uuid::parse(uuid->uuidString()), uuid);
  for (std::string_view bad :
       {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
    EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
  }
}

TEST(UuidTest, CodesAsUpperCaseJsonText) {
  const Uuid uuid = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(encodeJson(uuid), R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")");
  EXPECT_EQ(decodeJson<Uuid>(R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")"), uuid);
  EXPECT_THROW(decodeJson<Uuid>(R"("not-a-uuid")"), JsonDecodingError);
  std::unordered_set<Uuid> set{uuid, uuid};
  EXPECT_EQ(set.size(), 1U);
}

TEST(RandomSourceTest, SystemSourceGivesFreshBytes) {
  auto& source = SystemRandomSource::shared();
  EXPECT_NE(source.bytes(32), source.bytes(32));
  EXPECT_TRUE(source.bytes(0).empty());
}

TEST(RandomSourceTest, SeededSourceIsRepeatableAndSeedDependent) {
  EXPECT_EQ(SeededRandomSource{1}.bytes(13), SeededRandomSource{1}.bytes(13));
  EXPECT_NE(SeededRandomSource{1}.bytes(13), SeededRandomSource{2}.bytes(13));
}

}  // namespace
}  // namespace tavrin::foundation
