#include "ask/AskWindowSelection.h"

#include <gtest/gtest.h>

namespace tavrin::ask {
namespace {

WindowDescription window(std::string name, double width = 400, double height = 300) {
  return WindowDescription{.ownerPID = 7,
                           .layer = 0,
                           .alpha = 1.0,
                           .bounds = ScreenRect{0, 0, width, height},
                           .name = std::move(name),
                           .number = 1};
}

TEST(AskWindowSelectionTest, PicksTheBestTitleMatchThenTheFrontmost) {
  const auto with = [](WindowDescription w, auto change) {
    change(w);
    return w;
  };
  struct Case {
    const char* name;
    std::vector<WindowDescription> windows;
    std::optional<std::string_view> title;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"exact name beats order", {window("Inbox - Mail"), window("Inbox")}, "  Inbox \n", 1},
      {"equal scores: frontmost", {window("Inbox - Mail"), window("Mail - Inbox")}, "Inbox", 0},
      {"blank title: frontmost", {window("a"), window("b")}, "  ", 0},
      {"no title", {window("a"), window("b")}, std::nullopt, 0},
      {"too small", {window("a", 79, 300), window("b", 300, 79)}, std::nullopt, std::nullopt},
      {"80 x 80 is enough", {window("a", 80, 80)}, std::nullopt, 0},
      {"other process", {with(window("a"), [](auto& w) { w.ownerPID = 8; })}, std::nullopt, std::nullopt},
      {"above layer 0", {with(window("a"), [](auto& w) { w.layer = 3; }), window("b")}, std::nullopt, 1},
      {"transparent", {with(window("a"), [](auto& w) { w.alpha = 0.0; })}, std::nullopt, std::nullopt},
      {"alpha unknown passes", {with(window("a"), [](auto& w) { w.alpha.reset(); })}, std::nullopt, 0},
      {"no bounds", {with(window("a"), [](auto& w) { w.bounds.reset(); })}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(selectWindow(c.windows, 7, c.title), c.expected) << c.name;
}

TEST(AskWindowSelectionTest, TitleScores) {
  EXPECT_EQ(titleMatchScore(window("Inbox"), "Inbox"), 2);
  EXPECT_EQ(titleMatchScore(window(" Inbox"), "Inbox"), 1) << "the window's name is not trimmed";
  EXPECT_EQ(titleMatchScore(window("In"), "Inbox"), 1);
  EXPECT_EQ(titleMatchScore(window("inbox"), "Inbox"), 0);
  EXPECT_EQ(titleMatchScore(window(""), "Inbox"), 0);
  EXPECT_EQ(titleMatchScore(WindowDescription{}, "Inbox"), 0);
}

TEST(AskWindowSelectionTest, DisplaysHoldTheCentreElseTheLargestOverlap) {
  const std::vector<DisplayDescription> displays = {{1, {0, 0, 1280, 800}}, {2, {1280, 0, 1920, 1080}}};
  struct Case {
    ScreenRect rect;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {{100, 100, 400, 300}, 1},
      {{1200, 100, 400, 300}, 2},   // centre at 1400
      {{1000, 850, 600, 400}, 2},   // centre below the first display, mostly on the second
      {{5000, 5000, 100, 100}, 1},  // no overlap: the first
  };
  for (const auto& c : cases) EXPECT_EQ(displayContaining(c.rect, displays), c.expected) << c.rect.x;
  EXPECT_FALSE(displayContaining({0, 0, 10, 10}, {}));
}

}  // namespace
}  // namespace tavrin::ask
