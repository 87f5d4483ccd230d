#include "platform/keys/X11KeyCodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "shortcuts/ShortcutBinding.h"

namespace tavrin::shortcuts {
namespace {

namespace mf = modifierFlags;

const std::filesystem::path kKeycodes = "/usr/share/X11/xkb/keycodes";

// `<NAME> = code;` at the start of a row (after blanks): the name and the code.
std::optional<std::pair<std::string, int>> keycodeLine(std::string_view row) {
  auto skipBlanks = [&] {
    while (!row.empty() && std::isspace(static_cast<unsigned char>(row.front()))) row.remove_prefix(1);
  };
  auto take = [&](auto isPart) {
    std::size_t n = 0;
    while (n < row.size() && isPart(static_cast<unsigned char>(row[n]))) ++n;
    std::string part(row.substr(0, n));
    row.remove_prefix(n);
    return part;
  };
  auto expect = [&](char c) {
    if (row.empty() || row.front() != c) return false;
    row.remove_prefix(1);
    return true;
  };
  skipBlanks();
  if (!expect('<')) return std::nullopt;
  const std::string name = take([](unsigned char c) { return std::isalnum(c) || c == '_'; });
  if (name.empty() || !expect('>')) return std::nullopt;
  skipBlanks();
  if (!expect('=')) return std::nullopt;
  skipBlanks();
  const std::string digits = take([](unsigned char c) { return std::isdigit(c) != 0; });
  if (digits.empty() || !expect(';')) return std::nullopt;
  return std::pair{name, std::stoi(digits)};
}

// The `<NAME> = code;` lines of one section of an xkb keycodes file; comments dropped.
std::map<std::string, int> readKeycodes(const std::filesystem::path& file, const std::string& section) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const auto start = all.find("xkb_keycodes \"" + section + "\"");
  if (start == std::string::npos) return {};
  const auto end = all.find("\n};", start);
  std::map<std::string, int> codes;
  std::istringstream body(all.substr(start, end - start));
  for (std::string row; std::getline(body, row);) {
    if (auto line = keycodeLine(row.substr(0, row.find("//")))) codes[line->first] = line->second;
  }
  return codes;
}

TEST(X11KeyCodesTest, AgreesWithTheXkbKeycodeSets) {
  if (!std::filesystem::exists(kKeycodes / "macintosh")) GTEST_SKIP() << "xkb-data is not installed";
  const auto old = readKeycodes(kKeycodes / "macintosh", "old");
  const auto evdev = readKeycodes(kKeycodes / "evdev", "evdev");
  ASSERT_GT(old.size(), 90u);
  ASSERT_GT(evdev.size(), 200u);
  // The old set numbers modifiers and arrows by an older scheme; those are checked below.
  const std::set<std::string> otherScheme{"LCTL", "LALT", "LFSH", "RALT", "UP", "LEFT", "DOWN", "RGHT"};
  int joined = 0;
  for (const auto& [name, code] : old) {
    if (otherScheme.count(name) != 0) continue;
    auto x11 = evdev.find(name);
    ASSERT_NE(x11, evdev.end()) << name;
    EXPECT_EQ(keyCodeForX11(x11->second), code - 8) << name;
    EXPECT_EQ(x11KeyCodeFor(code - 8), static_cast<X11KeyCode>(x11->second)) << name;
    ++joined;
  }
  EXPECT_GE(joined, 85);

  const std::map<std::string, KeyCode> byName{
      {"LWIN", 55},  {"RWIN", 54}, {"LFSH", 56},  {"RTSH", 60},  {"LALT", 58},  {"RALT", 61},
      {"LCTL", 59},  {"RCTL", 62}, {"UP", 126},   {"LEFT", 123}, {"DOWN", 125}, {"RGHT", 124},
      {"FK16", 106}, {"FK17", 64}, {"POWR", 127}, {"CAPS", 57},
  };
  for (const auto& [name, code] : byName) {
    ASSERT_NE(evdev.find(name), evdev.end()) << name;
    EXPECT_EQ(keyCodeForX11(evdev.at(name)), code) << name;
  }
}

TEST(X11KeyCodesTest, EveryNamedAndModifierKeyHasAnX11Keycode) {
  for (const auto& [code, name] : ShortcutBinding::keyNames()) {
    auto x11 = x11KeyCodeFor(code);
    ASSERT_TRUE(x11.has_value()) << name;
    EXPECT_EQ(keyCodeForX11(*x11), code) << name;
  }
  for (KeyCode code : {54, 55, 56, 58, 59, 60, 61, 62}) EXPECT_TRUE(x11KeyCodeFor(code).has_value()) << code;
  EXPECT_FALSE(x11KeyCodeFor(keyCodes::function).has_value());
}

TEST(X11KeyCodesTest, ConverterTracksHeldModifiersBySide) {
  struct Step {
    X11KeyCode x11;
    bool pressed;
    KeyEvent expected;
  };
  const Step steps[] = {
      {134, true, {KeyEventType::flagsChanged, 54, mf::command}},
      {133, true, {KeyEventType::flagsChanged, 55, mf::command}},
      {134, false, {KeyEventType::flagsChanged, 54, mf::command}},
      {37, true, {KeyEventType::flagsChanged, 59, mf::command | mf::control}},
      {65, true, {KeyEventType::keyDown, 49, mf::command | mf::control}},
      {65, false, {KeyEventType::keyUp, 49, mf::command | mf::control}},
      {71, true, {KeyEventType::keyDown, 96, mf::command | mf::control | mf::function}},
      {133, false, {KeyEventType::flagsChanged, 55, mf::control}},
      {37, false, {KeyEventType::flagsChanged, 59, 0}},
      {66, true, {KeyEventType::flagsChanged, 57, 0}},
      {111, true, {KeyEventType::keyDown, 126, mf::function}},
  };
  X11KeyEventConverter converter;
  for (const auto& step : steps) {
    EXPECT_EQ(converter.convert(step.x11, step.pressed), step.expected) << step.x11;
  }
  EXPECT_EQ(converter.convert(999, true), std::nullopt);
  converter.resynchronise({108, 38});
  EXPECT_EQ(converter.heldModifierKeys(), std::set<KeyCode>{61});
  EXPECT_EQ(converter.heldFlags(), mf::option);
}

}  // namespace
}  // namespace tavrin::shortcuts
