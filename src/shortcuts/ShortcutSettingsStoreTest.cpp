#include "shortcuts/ShortcutSettingsStore.h"

#include <gtest/gtest.h>

namespace tavrin::shortcuts {
namespace {

using B = ShortcutBinding;
namespace mf = modifierFlags;

foundation::UserDefaultsData bytes(std::string_view text) { return {text.begin(), text.end()}; }

class ShortcutSettingsStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<foundation::InMemoryUserDefaults> defaults =
      std::make_shared<foundation::InMemoryUserDefaults>();
  ShortcutSettingsStore store{defaults};
};

TEST_F(ShortcutSettingsStoreTest, EmptyDefaultsGiveTheDefaultShortcuts) {
  EXPECT_EQ(B::displayText(store.loadDictateBinding()), "Right Super");
  EXPECT_EQ(B::displayText(store.loadCommandBinding()), "Right Alt");
  EXPECT_EQ(B::displayText(store.loadCustomHandsFreeBinding()), "Fn+Space");
  EXPECT_EQ(B::displayText(store.loadPromotionBinding()), "Right Alt");
  EXPECT_EQ(store.loadHandsFreeMode(), HandsFreeShortcutMode::linked);
  EXPECT_TRUE(defaults->data("shortcutBinding").has_value());
  EXPECT_TRUE(defaults->data("commandShortcutBinding").has_value());
  EXPECT_FALSE(defaults->contains("promotionShortcutBinding"));
  EXPECT_FALSE(defaults->contains("customHandsFreeShortcutBinding"));
  EXPECT_EQ(store.loadDictateBinding(), B::modifierOnly(54));
}

TEST_F(ShortcutSettingsStoreTest, UnusableStoredValuesReadAsTheFallback) {
  struct Case {
    const char* name;
    foundation::UserDefaultsValue stored;
  };
  const Case cases[] = {
      {"version 2", bytes(R"({"kind":{"type":"modifierOnly","keyCode":62},"version":2})")},
      {"combo without flags", bytes(R"({"kind":{"type":"combo","keyCode":40},"version":1})")},
      {"not JSON", bytes("\xff\x00garbage")},
      {"a text", std::string{R"({"kind":{"type":"modifierOnly","keyCode":62},"version":1})"}},
      {"a number", std::int64_t{62}},
  };
  for (const auto& c : cases) {
    defaults->setObject("shortcutBinding", c.stored);
    defaults->setObject("promotionShortcutBinding", c.stored);
    EXPECT_EQ(store.loadDictateBinding(), B::modifierOnly(54)) << c.name;
    EXPECT_EQ(store.loadPromotionBinding(), B::modifierOnly(61)) << c.name;
    auto rewritten = defaults->data("shortcutBinding");
    ASSERT_TRUE(rewritten.has_value()) << c.name;
    EXPECT_EQ(foundation::decodeJson<B>(std::string(rewritten->begin(), rewritten->end())),
              B::modifierOnly(54));
    EXPECT_EQ(defaults->object("promotionShortcutBinding"), std::optional{c.stored}) << c.name;
  }
}

TEST_F(ShortcutSettingsStoreTest, SavedBindingsLoadBack) {
  const auto chord = *B::modifierChord(ShortcutKind::modifierOnly(54), ShortcutKind::modifierOnly(61));
  store.saveDictateBinding(B::combo(49, mf::control));
  store.saveCommandBinding(chord);
  store.savePromotionBinding(B::modifierOnly(62));
  store.saveCustomHandsFreeBinding(B::combo(40, mf::command, std::vector<KeyCode>{}));
  EXPECT_EQ(store.loadDictateBinding(), B::combo(49, mf::control));
  EXPECT_EQ(store.loadCommandBinding(), chord);
  EXPECT_EQ(store.loadPromotionBinding(), B::modifierOnly(62));
  EXPECT_EQ(store.loadCustomHandsFreeBinding(), B::combo(40, mf::command, std::vector<KeyCode>{}));
  store.saveCustomHandsFreeBinding(std::nullopt);
  EXPECT_FALSE(defaults->contains("customHandsFreeShortcutBinding"));
  EXPECT_EQ(B::displayText(store.loadCustomHandsFreeBinding()), "Fn+Space");
}

TEST_F(ShortcutSettingsStoreTest, HandsFreeModeIsCustomOnlyForTheExactText) {
  struct Case {
    std::optional<std::string> stored;
    HandsFreeShortcutMode expected;
  };
  const Case cases[] = {{std::nullopt, HandsFreeShortcutMode::linked},
                        {"linked", HandsFreeShortcutMode::linked},
                        {"custom", HandsFreeShortcutMode::custom},
                        {"Custom", HandsFreeShortcutMode::linked},
                        {"", HandsFreeShortcutMode::linked}};
  for (const auto& c : cases) {
    if (c.stored) {
      defaults->setString("handsFreeShortcutMode", *c.stored);
    } else {
      defaults->remove("handsFreeShortcutMode");
    }
    EXPECT_EQ(store.loadHandsFreeMode(), c.expected) << c.stored.value_or("(absent)");
  }
}

}  // namespace
}  // namespace tavrin::shortcuts
