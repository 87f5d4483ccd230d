#include "shortcuts/ShortcutBinding.h"

#include <gtest/gtest.h>

#include "shortcuts/FakeKeyboardLayoutNames.h"

namespace tavrin::shortcuts {
namespace {

namespace mf = modifierFlags;
using foundation::decodeJson;
using foundation::encodeJson;
using foundation::JsonDecodingError;

TEST(ShortcutBindingTest, DisplayTexts) {
  struct Case {
    ShortcutBinding binding;
    std::string expected;
  };
  const Case cases[] = {
      {ShortcutBinding::modifierOnly(54), "Right Super"},
      {ShortcutBinding::modifierOnly(63), "Fn"},
      {ShortcutBinding::modifierOnly(57), "Key 57"},
      {ShortcutBinding::modifierOnly(200), "Key 200"},
      {ShortcutBinding::modifierOnly(-3), "Key -3"},
      {ShortcutBinding::modifierOnly(49), "Space"},
      {ShortcutBinding::combo(49, mf::function), "Fn+Space"},
      {ShortcutBinding::combo(49, mf::function | mf::capsLock), "Fn+Space"},
      {ShortcutBinding::combo(36, 0), "Return"},
      {ShortcutBinding::combo(61, mf::command, std::vector<KeyCode>{54}), "Right Super+Right Alt"},
      {ShortcutBinding::combo(40, mf::command | mf::shift), "Super+Shift+K"},
      {ShortcutBinding::combo(40, mf::command | mf::shift, std::vector<KeyCode>{55}), "Super+Shift+K"},
      {ShortcutBinding::combo(40, mf::command | mf::shift, std::vector<KeyCode>{56, 55}),
       "Left Super+Left Shift+K"},
      {ShortcutBinding::combo(40, mf::command | mf::option | mf::control | mf::shift | mf::function),
       "Super+Ctrl+Alt+Shift+Fn+K"},
      {ShortcutBinding::combo(50, mf::control), "Ctrl+`"},
      {ShortcutBinding::combo(40, mf::option | mf::control, std::vector<KeyCode>{58, 62}),
       "Right Ctrl+Left Alt+K"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutBinding::displayText(c.binding), c.expected) << c.expected;
}

// Every key and modifier is named as a Linux desktop names it.
TEST(ShortcutBindingTest, KeysAreNamedTheLinuxWay) {
  struct Case {
    KeyCode keyCode;
    const char* expected;
  };
  const Case cases[] = {{54, "Right Super"}, {55, "Left Super"}, {58, "Left Alt"},   {61, "Right Alt"},
                        {59, "Left Ctrl"},   {62, "Right Ctrl"}, {56, "Left Shift"}, {60, "Right Shift"},
                        {51, "Backspace"},   {117, "Delete"},    {114, "Insert"},    {10, "<"}};
  for (const auto& c : cases) EXPECT_EQ(ShortcutBinding::keyName(c.keyCode), c.expected);
  for (const char* glyph : {"\u2318", "\u2325", "\u2303", "\u21E7"}) {
    for (KeyCode code = 0; code < 128; ++code) {
      EXPECT_EQ(ShortcutBinding::keyName(code).find(glyph), std::string::npos) << code;
      EXPECT_EQ(ShortcutBinding::displayText(ShortcutBinding::combo(code, mf::mask)).find(glyph),
                std::string::npos)
          << code;
    }
  }
}

// Keys are named as the user's layout labels them: on a German layout the key in the US Y
// place is Z, and Right Alt is AltGr. Keys the layout types nothing printable on, and the other
// modifiers, keep their own names.
TEST(ShortcutBindingTest, TheInstalledLayoutNamesTheKeys) {
  const ScopedKeyboardLayoutNames german(std::make_shared<FakeKeyboardLayoutNames>(
      std::map<KeyCode, std::string>{{16, "Z"}, {6, "Y"}, {41, "Ö"}}, true));
  struct Case {
    ShortcutBinding binding;
    std::string expected;
  };
  const Case cases[] = {
      {ShortcutBinding::combo(16, mf::control | mf::option), "Ctrl+Alt+Z"},
      {ShortcutBinding::combo(6, mf::control), "Ctrl+Y"},
      {ShortcutBinding::combo(41, mf::command), "Super+Ö"},
      {ShortcutBinding::combo(36, mf::command), "Super+Return"},
      {ShortcutBinding::modifierOnly(61), "AltGr"},
      {ShortcutBinding::modifierOnly(58), "Left Alt"},
      {ShortcutBinding::combo(40, mf::option | mf::command, std::vector<KeyCode>{54, 61}),
       "Right Super+AltGr+K"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutBinding::displayText(c.binding), c.expected) << c.expected;
  installKeyboardLayoutNames(
      std::make_shared<FakeKeyboardLayoutNames>(std::map<KeyCode, std::string>{}, false));
  EXPECT_EQ(ShortcutBinding::keyName(61), "Right Alt") << "Right Alt that is Alt keeps its name";
  EXPECT_EQ(ShortcutBinding::keyName(16), "Y");
}

TEST(ShortcutBindingTest, KeyTablesCoverEveryCode) {
  EXPECT_EQ(ShortcutBinding::keyNames().size(), 99u);
  EXPECT_EQ(ShortcutBinding::modifierFlag(57), std::nullopt);
  EXPECT_EQ(ShortcutBinding::modifierKeyName(57), std::nullopt);
  EXPECT_EQ(ShortcutBinding::modifierFlag(60), mf::shift);
  EXPECT_EQ(ShortcutBinding::keyName(52), "Key 52");
}

TEST(ShortcutBindingTest, SidedModifierKeyCodes) {
  struct Case {
    ModifierFlags flags;
    std::optional<std::vector<KeyCode>> keys;
    std::optional<std::vector<KeyCode>> expected;
  };
  const Case cases[] = {
      {mf::command, std::nullopt, std::nullopt},
      {mf::command, std::vector<KeyCode>{}, std::nullopt},
      {0, std::vector<KeyCode>{54}, std::nullopt},
      {mf::command, std::vector<KeyCode>{54, 54}, std::vector<KeyCode>{54}},
      {mf::command | mf::shift, std::vector<KeyCode>{56, 54, 55}, std::vector<KeyCode>{55, 54, 56}},
      {mf::command | mf::shift, std::vector<KeyCode>{54}, std::nullopt},
      {mf::command, std::vector<KeyCode>{54, 61}, std::vector<KeyCode>{54}},
      {mf::command | mf::capsLock, std::vector<KeyCode>{54}, std::vector<KeyCode>{54}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutBinding::sidedModifierKeyCodes(c.flags, c.keys), c.expected);
}

TEST(ShortcutBindingTest, ModifierChords) {
  using K = ShortcutKind;
  EXPECT_EQ(ShortcutBinding::modifierChord(K::modifierOnly(54), K::modifierOnly(61)),
            ShortcutBinding::combo(61, mf::command, std::vector<KeyCode>{54}));
  EXPECT_EQ(ShortcutBinding::modifierChord(K::modifierOnly(63), K::modifierOnly(49)),
            ShortcutBinding::combo(49, mf::function, std::vector<KeyCode>{63}));
  EXPECT_EQ(ShortcutBinding::modifierChord(K::modifierOnly(57), K::modifierOnly(61)), std::nullopt);
  EXPECT_EQ(ShortcutBinding::modifierChord(K::modifierOnly(54), K::modifierOnly(54)), std::nullopt);
  EXPECT_EQ(ShortcutBinding::modifierChord(K::combo(54, 0), K::modifierOnly(61)), std::nullopt);
  EXPECT_EQ(ShortcutBinding::modifierChord(K::modifierOnly(54), K::combo(61, 0)), std::nullopt);
}

TEST(ShortcutBindingTest, EqualityTellsAbsentFromEmptyKeyList) {
  EXPECT_NE(ShortcutBinding::combo(40, mf::command),
            ShortcutBinding::combo(40, mf::command, std::vector<KeyCode>{}));
  EXPECT_NE(ShortcutBinding::combo(40, mf::command), ShortcutBinding::combo(40, mf::command | mf::capsLock));
}

TEST(ShortcutBindingTest, JsonRoundTripsEveryShape) {
  const ShortcutBinding bindings[] = {
      ShortcutBinding::modifierOnly(54),
      ShortcutBinding::combo(49, mf::function),
      ShortcutBinding::combo(61, mf::command, std::vector<KeyCode>{54}),
      ShortcutBinding::combo(40, mf::command | mf::capsLock, std::vector<KeyCode>{}),
  };
  for (const auto& binding : bindings) EXPECT_EQ(decodeJson<ShortcutBinding>(encodeJson(binding)), binding);
  EXPECT_EQ(encodeJson(ShortcutBinding::combo(40, mf::command, std::vector<KeyCode>{}))
                    .find("\"modifierKeyCodes\":[]") != std::string::npos,
            true);
  EXPECT_EQ(encodeJson(ShortcutBinding::modifierOnly(54)).find("modifierKeyCodes"), std::string::npos);
}

TEST(ShortcutBindingTest, JsonReading) {
  EXPECT_EQ(decodeJson<ShortcutBinding>(R"({"kind":{"type":"modifierOnly","keyCode":54},"version":1})"),
            ShortcutBinding::modifierOnly(54));
  EXPECT_EQ(
      decodeJson<ShortcutBinding>(
          R"({"version":1,"extra":true,"kind":{"modifiersRawValue":8388608,"keyCode":49,"type":"combo"}})"),
      ShortcutBinding::combo(49, mf::function));
  EXPECT_EQ(decodeJson<ShortcutBinding>(
                R"({"kind":{"type":"modifierOnly","keyCode":61,"modifiersRawValue":5},"version":1})"),
            ShortcutBinding::modifierOnly(61));
  const char* failures[] = {
      R"({"kind":{"type":"modifierOnly","keyCode":54}})",
      R"({"version":1})",
      R"({"kind":{"keyCode":54},"version":1})",
      R"({"kind":{"type":"modifierOnly"},"version":1})",
      R"({"kind":{"type":"chord","keyCode":54},"version":1})",
      R"({"kind":{"type":"combo","keyCode":49},"version":1})",
      R"({"kind":{"type":"modifierOnly","keyCode":"54"},"version":1})",
      R"({"kind":{"type":"combo","keyCode":49,"modifiersRawValue":-1},"version":1})",
      R"({"kind":{"type":"modifierOnly","keyCode":54},"version":1,"modifierKeyCodes":[1.5]})",
      R"([1])",
  };
  for (const char* text : failures)
    EXPECT_THROW(decodeJson<ShortcutBinding>(text), JsonDecodingError) << text;
}

}  // namespace
}  // namespace tavrin::shortcuts
