// The X11 clipboard against a real X server, with xclip as the independent peer.

#include "platform/x11/X11Clipboard.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "insertion/ClipboardManager.h"
#include "platform/x11/TestDesktop.h"
#include "testsupport/PrivateDesktop.h"

// Xlib's macros (None, Bool, Status...) clash with test framework names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

// The limit only ends a read that hangs: a large transfer, one chunk per round trip, takes
// seconds on a machine busy with other tests.
std::string xclipRead(const std::string& target) {
  return output("timeout 30 xclip -o -selection clipboard -t '" + target + "' 2>/dev/null");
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
    REQUIRE_PRIVATE_DESKTOP();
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

// One target as another client reads it: its type's name, its item size and its items (each
// item as Xlib returns it: a byte for format 8, a long for format 32).
struct SelectionValue {
  std::string type;
  int format = 0;
  std::vector<long> items;
  bool operator==(const SelectionValue&) const = default;
  friend void PrintTo(const SelectionValue& value, std::ostream* out) {
    *out << value.type << "/" << value.format << ":";
    for (long item : value.items) *out << " " << item;
  }
};

// A plain Xlib client of its own that reads the clipboard, as any other application would.
class SelectionReader {
 public:
  SelectionReader() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~SelectionReader() { XCloseDisplay(display_); }

  std::optional<SelectionValue> read(const std::string& target) {
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Atom property = XInternAtom(display_, "TAVRIN_TEST_READ", False);
    XConvertSelection(display_, clipboard, XInternAtom(display_, target.c_str(), False), property, window_,
                      CurrentTime);
    XFlush(display_);
    for (int i = 0; i < 500; ++i) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != SelectionNotify) continue;
        if (event.xselection.property == None) return std::nullopt;
        return take(property);
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return std::nullopt;
  }

  std::string atomName(long atom) {
    char* name = XGetAtomName(display_, static_cast<Atom>(atom));
    std::string text = name ? name : "";
    if (name) XFree(name);
    return text;
  }

 private:
  SelectionValue take(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    SelectionValue value{type == None ? "" : atomName(static_cast<long>(type)), format, {}};
    for (unsigned long i = 0; i < count; ++i) {
      value.items.push_back(format == 32 ? reinterpret_cast<long*>(data)[i] : data[i]);
    }
    if (data) XFree(data);
    return value;
  }

  Display* display_;
  Window window_ = 0;
};

// A clipboard owner of its own with a list of four 32-bit integers and a UTF-8 note, served
// from a thread of its own until it loses the clipboard.
class TwoFormatOwner {
 public:
  static constexpr long kNumbers[] = {1, 65535, 0x12345678, 7};
  static constexpr char kNote[] = "note \xE2\x9C\x93";

  TwoFormatOwner() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    numbers_ = XInternAtom(display_, "_TAVRIN_NUMBERS", False);
    note_ = XInternAtom(display_, "text/x-tavrin-note", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~TwoFormatOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{
        SelectionNotify,  0,           False, nullptr, request.requestor, request.selection, request.target,
        request.property, request.time};
    if (request.target == targets_) {
      const long offered[] = {static_cast<long>(targets_), static_cast<long>(numbers_),
                              static_cast<long>(note_)};
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (request.target == numbers_) {
      XChangeProperty(display_, request.requestor, request.property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(kNumbers), 4);
    } else if (request.target == note_) {
      XChangeProperty(display_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(kNote), static_cast<int>(sizeof kNote - 1));
    } else {
      reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  Display* display_;
  Window window_ = 0;
  Atom clipboard_, targets_, numbers_, note_, utf8_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(X11ClipboardTest, RestoredTargetsKeepTheirTypeFormatAndItemsAndNoneIsAdded) {
  const int64_t before = clipboard->changeCount();
  TwoFormatOwner owner;
  for (int i = 0; i < 200 && clipboard->changeCount() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SelectionReader reader;
  const auto targetNames = [&] {
    std::vector<std::string> names;
    if (auto targets = reader.read("TARGETS")) {
      for (long atom : targets->items) names.push_back(reader.atomName(atom));
    }
    return names;
  };
  const SelectionValue numbers{"INTEGER", 32, {1, 65535, 0x12345678, 7}};
  SelectionValue noteValue{"UTF8_STRING", 8, {}};
  for (unsigned char byte : std::string_view(TwoFormatOwner::kNote)) noteValue.items.push_back(byte);
  const std::vector<std::string> offered{"TARGETS", "_TAVRIN_NUMBERS", "text/x-tavrin-note"};
  ASSERT_EQ(targetNames(), offered);
  ASSERT_EQ(reader.read("_TAVRIN_NUMBERS"), numbers);

  ClipboardManager manager(*clipboard);
  auto snapshot = manager.snapshot();
  auto receipt = manager.write({"dictated", std::nullopt, std::nullopt});
  ASSERT_TRUE(receipt);
  EXPECT_EQ(xclipRead("UTF8_STRING"), "dictated");
  EXPECT_FALSE(manager.restore(snapshot, *receipt));

  EXPECT_EQ(targetNames(), offered);
  EXPECT_EQ(reader.read("_TAVRIN_NUMBERS"), numbers);
  EXPECT_EQ(reader.read("text/x-tavrin-note"), noteValue);
}

}  // namespace
}  // namespace tavrin::platform
