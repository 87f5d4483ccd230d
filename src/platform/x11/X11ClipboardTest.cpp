// The X11 clipboard against a real X server, with xclip as the independent peer.

#include "platform/x11/X11Clipboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "insertion/ClipboardManager.h"
#include "platform/x11/TestDesktop.h"

namespace tavrin::platform {
namespace {

using insertion::ClipboardManager;
using insertion::ClipboardPayload;

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

std::string xclipRead(const std::string& target) {
  return output("timeout 5 xclip -o -selection clipboard -t '" + target + "' 2>/dev/null");
}

// xclip takes the clipboard with one target and serves it from the background; returns
// once the clipboard has seen the change of owner.
void xclipOffer(X11Clipboard& clipboard, const std::string& target, const std::string& file) {
  int64_t before = clipboard.changeCount();
  ASSERT_EQ(std::system(("xclip -selection clipboard -t '" + target + "' -i " + file).c_str()), 0);
  for (int i = 0; i < 200 && clipboard.changeCount() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(clipboard.changeCount(), before);
}

std::string writeFile(const std::string& name, const std::string& content) {
  std::string path =
      std::string(std::getenv("TAVRIN_TEST_SANDBOX") ? std::getenv("TAVRIN_TEST_SANDBOX") : "/tmp") + "/" +
      name;
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  return path;
}

std::string text(const insertion::ClipboardBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVRIN_DESKTOP")) GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    clipboard = X11Clipboard::open();
    ASSERT_TRUE(clipboard);
  }
  std::unique_ptr<X11Clipboard> clipboard;
};

TEST_F(X11ClipboardTest, PayloadIsServedToOtherClientsWithTheTransientMarker) {
  ClipboardManager manager(*clipboard);
  int64_t before = clipboard->changeCount();
  auto receipt = manager.write({"héllo", std::string("<p>h</p>"), std::string("{\\rtf1 h}")});
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->changeCountAtWrite, before + 1);
  EXPECT_EQ(clipboard->changeCount(), before + 1);  // our own notification is not counted twice
  EXPECT_EQ(xclipRead("UTF8_STRING"), "héllo");
  EXPECT_EQ(xclipRead("text/plain;charset=utf-8"), "héllo");
  EXPECT_EQ(xclipRead("text/html"), "<p>h</p>");
  EXPECT_EQ(xclipRead("text/rtf"), "{\\rtf1 h}");
  EXPECT_EQ(xclipRead("x-kde-passwordManagerHint"), "secret");
  std::string targets = xclipRead("TARGETS");
  EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
}

TEST_F(X11ClipboardTest, SnapshotAndRestoreOfAnotherOwner) {
  xclipOffer(*clipboard, "text/html", writeFile("offer.html", "<b>users</b>"));
  ClipboardManager manager(*clipboard);
  auto snapshot = manager.snapshot();
  ASSERT_EQ(snapshot.items.size(), 1u);
  bool found = false;
  for (const auto& [type, data] : snapshot.items[0])
    found |= type == "text/html" && text(data) == "<b>users</b>";
  EXPECT_TRUE(found);

  auto receipt = manager.write({"dictated", std::nullopt, std::nullopt});
  ASSERT_TRUE(receipt);
  EXPECT_EQ(xclipRead("UTF8_STRING"), "dictated");
  EXPECT_FALSE(manager.restore(snapshot, *receipt));
  EXPECT_EQ(xclipRead("text/html"), "<b>users</b>");
}

TEST_F(X11ClipboardTest, ChangesByOthersAreCountedAndStopTheRestore) {
  ClipboardManager manager(*clipboard);
  auto snapshot = manager.snapshot();
  auto receipt = manager.write({"dictated", std::nullopt, std::nullopt});
  ASSERT_TRUE(receipt);
  xclipOffer(*clipboard, "UTF8_STRING", writeFile("copy.txt", "user copy"));
  EXPECT_GT(clipboard->changeCount(), receipt->changeCountAtWrite);
  EXPECT_TRUE(manager.restore(snapshot, *receipt));
  EXPECT_EQ(xclipRead("UTF8_STRING"), "user copy");
}

TEST_F(X11ClipboardTest, LargeContentArrivesIncrementally) {
  std::string large(3 * 1024 * 1024, 'x');
  for (size_t i = 0; i < large.size(); i += 997) large[i] = static_cast<char>('a' + i % 26);
  xclipOffer(*clipboard, "image/png", writeFile("large.bin", large));
  auto items = clipboard->readItems();
  ASSERT_EQ(items.size(), 1u);
  bool found = false;
  for (const auto& [type, data] : items[0]) found |= type == "image/png" && text(data) == large;
  EXPECT_TRUE(found);
}

TEST_F(X11ClipboardTest, LargeContentIsServedIncrementally) {
  std::string large(3 * 1024 * 1024 + 17, 'y');
  for (size_t i = 0; i < large.size(); i += 991) large[i] = static_cast<char>('a' + i % 26);
  auto written =
      clipboard->writeItems({{{"image/png", insertion::ClipboardBytes(large.begin(), large.end())}}});
  ASSERT_TRUE(written.changeCount);
  EXPECT_EQ(xclipRead("image/png"), large);
}

TEST_F(X11ClipboardTest, WhatWeOwnIsHandedToAClipboardManagerAtTheEnd) {
  FakeClipboardManager clipboardManager;
  ClipboardManager manager(*clipboard);
  ASSERT_TRUE(manager.write({"keep me", std::nullopt, std::nullopt}));
  clipboard.reset();
  EXPECT_EQ(clipboardManager.savedText(), "keep me");
}

}  // namespace
}  // namespace tavrin::platform
