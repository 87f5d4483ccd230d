#include "insertion/ApplicationIcon.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::insertion {
namespace {

// An icon list of square sizes, each filled with one pixel value.
std::vector<unsigned long> iconListOfSizes(std::initializer_list<int> sides, unsigned long pixel) {
  std::vector<unsigned long> items;
  for (const int side : sides) {
    items.push_back(static_cast<unsigned long>(side));
    items.push_back(static_cast<unsigned long>(side));
    items.insert(items.end(), static_cast<std::size_t>(side) * static_cast<std::size_t>(side), pixel);
  }
  return items;
}

TEST(ApplicationIconTest, TakesTheSmallestSizeOfAtLeast32ElseTheLargest) {
  struct Case {
    const char* name;
    std::initializer_list<int> sides;
    int chosen;
  };
  const Case cases[] = {
      {"one size", {16}, 16},
      {"smallest big enough", {16, 128, 48, 32, 64}, 32},
      {"all small: the largest", {16, 24, 22}, 24},
      {"all big: the smallest", {256, 48, 64}, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = iconListOfSizes(c.sides, 0xFF102030UL);
    const auto icon = ApplicationIcon::fromIconList(items);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.chosen);
    EXPECT_EQ(icon->height, c.chosen);
    EXPECT_EQ(icon->pixels.size(), static_cast<std::size_t>(c.chosen * c.chosen));
  }
}

TEST(ApplicationIconTest, PixelsArePremultipliedAndTheHighBitsOfALongAreIgnored) {
  std::vector<unsigned long> items{2, 1, 0xFF336699UL, 0x80FF0000UL};
  if constexpr (sizeof(unsigned long) > 4) items[2] |= 0xFFFFFFFF00000000UL;
  const auto icon = ApplicationIcon::fromIconList(items);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->pixels, (std::vector<std::uint32_t>{0xFF336699U, 0x80800000U}));
}

TEST(ApplicationIconTest, ADamagedListKeepsOnlyTheCompleteImagesBeforeTheDamage) {
  struct Case {
    const char* name;
    std::vector<unsigned long> items;
    std::optional<int> chosen;
  };
  auto truncated = iconListOfSizes({32}, 1);
  truncated.pop_back();
  auto completeThenShort = iconListOfSizes({16}, 1);
  completeThenShort.insert(completeThenShort.end(), {64, 64, 1, 2, 3});
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"only a size", {32, 32}, std::nullopt},
      {"too few pixels", truncated, std::nullopt},
      {"a zero side", {0, 4}, std::nullopt},
      {"absurd side", {1UL << 20, 1UL << 20, 0}, std::nullopt},
      {"complete, then cut", completeThenShort, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto icon = ApplicationIcon::fromIconList(c.items);
    ASSERT_EQ(icon.has_value(), c.chosen.has_value());
    if (icon) {
      EXPECT_EQ(icon->width, *c.chosen);
    }
  }
}

}  // namespace
}  // namespace tavrin::insertion
