#pragma once
// In-memory stand-ins for the desktop the paster works on (accessibility tree, clipboard,
// paste keystroke, activation) with failure switches, and a log that keeps every event.
// Tests only; the test's thread.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/LogWriter.h"
#include "foundation/Utf16Text.h"
#include "insertion/DesktopWindows.h"
#include "insertion/Pasteboard.h"
#include "insertion/TextPaster.h"

namespace tavrin::insertion::testing {

struct FakeField final : AccessibleElement {
  int32_t pid = 100;
  std::optional<std::string> value = std::string();
  bool valueReadable = true;
  std::optional<Utf16Range> selection = Utf16Range{0, 0};
  bool hasRange = true;
  std::optional<std::string> role = "text";
  std::optional<std::string> subrole;
  bool pidReadable = true;
  bool acceptsWrites = true;   // setSelectedText succeeds
  bool ignoresWrites = false;  // ...but the value stays as it was
  int writeRepeats = 1;        // a faulty field inserts the text this many times
  bool valueReadableAfterWrite = true;
  bool acceptsSelection = true;
  bool acceptsFocus = true;
};

class FakeAccessibility final : public InsertionAccessibility {
 public:
  std::shared_ptr<FakeField> focused;
  std::vector<std::string> operations;  // every call, by operation name

  ElementRef focusedElement(std::string_view appOperation, std::string_view elementOperation) override {
    operations.emplace_back(appOperation);
    operations.emplace_back(elementOperation);
    return focused;
  }
  std::optional<int32_t> processId(const ElementRef& element) override {
    const FakeField& field = fieldOf(element);
    if (!field.pidReadable) return std::nullopt;
    return field.pid;
  }
  ValueRead readValue(const ElementRef& element, std::string_view operation) override {
    operations.emplace_back(operation);
    const FakeField& field = fieldOf(element);
    if (!field.valueReadable) return {};
    return {field.value, true};
  }
  RangeRead readSelectedRange(const ElementRef& element, std::string_view operation) override {
    operations.emplace_back(operation);
    const FakeField& field = fieldOf(element);
    if (!field.hasRange) return {};
    return {field.selection, true};
  }
  std::optional<std::string> readStringAttribute(const ElementRef& element, std::string_view attribute,
                                                 std::string_view operation) override {
    operations.emplace_back(operation);
    return attribute == kRoleAttribute ? fieldOf(element).role : fieldOf(element).subrole;
  }
  std::optional<std::string> readSelectedText(const ElementRef& element,
                                              std::string_view operation) override {
    operations.emplace_back(operation);
    const FakeField& field = fieldOf(element);
    if (!field.value || !field.selection) return std::nullopt;
    foundation::Utf16Text units(*field.value);
    auto begin = units.utf8Offset(static_cast<size_t>(field.selection->location));
    auto end = units.utf8Offset(static_cast<size_t>(field.selection->location + field.selection->length));
    if (!begin || !end) return std::nullopt;
    return field.value->substr(*begin, *end - *begin);
  }
  bool setSelectedRange(const ElementRef& element, Utf16Range range, std::string_view operation) override {
    operations.emplace_back(operation);
    FakeField& field = fieldOf(element);
    if (!field.acceptsSelection) return false;
    field.selection = range;
    return true;
  }
  bool setSelectedText(const ElementRef& element, std::string_view text,
                       std::string_view operation) override {
    operations.emplace_back(operation);
    FakeField& field = fieldOf(element);
    if (!field.acceptsWrites) return false;
    if (!field.ignoresWrites) {
      std::string repeated;
      for (int i = 0; i < field.writeRepeats; ++i) repeated += text;
      typeInto(field, repeated);
    }
    if (!field.valueReadableAfterWrite) field.valueReadable = false;
    return true;
  }
  bool focusElement(const ElementRef& element, std::string_view operation) override {
    operations.emplace_back(operation);
    FakeField& field = fieldOf(element);
    if (!field.acceptsFocus) return false;
    focused = std::static_pointer_cast<FakeField>(std::const_pointer_cast<AccessibleElement>(element));
    return true;
  }
  bool sameElement(const ElementRef& a, const ElementRef& b) override { return a == b; }

  // What an application does with typed or pasted text: replace the selection, caret after it.
  static void typeInto(FakeField& field, std::string_view text) {
    Utf16Range range = field.selection.value_or(Utf16Range{0, 0});
    auto next = TextPaster::replacingRange(field.value.value_or(""), range.location, range.length, text);
    if (!next) return;
    field.value = *next;
    field.selection = Utf16Range{range.location + static_cast<int64_t>(utf16Length(text)), 0};
  }
  static size_t utf16Length(std::string_view text) { return foundation::toUtf16(text).size(); }

 private:
  static FakeField& fieldOf(const ElementRef& element) {
    return const_cast<FakeField&>(static_cast<const FakeField&>(*element));
  }
};

class FakePasteboard final : public Pasteboard {
 public:
  enum class WriteFailure { none, refused, failedAfterClear };

  std::vector<ClipboardItem> items;
  int64_t count = 0;
  WriteFailure failNextWrites = WriteFailure::none;
  bool failPutBack = false;
  int writes = 0;

  std::vector<ClipboardItem> readItems() override { return items; }
  PasteboardWriteResult writeItems(const std::vector<ClipboardItem>& next) override {
    ++writes;
    if (failNextWrites == WriteFailure::refused) return {std::nullopt, false};
    if (failNextWrites == WriteFailure::failedAfterClear) {
      failNextWrites = failPutBack ? WriteFailure::refused : WriteFailure::none;
      items.clear();
      ++count;
      return {std::nullopt, true};
    }
    items = next;
    return {++count, false};
  }
  int64_t changeCount() override { return count; }

  // Another application (or the user) copies text.
  void userCopies(std::string_view text) { writeItems({{{"text/plain;charset=utf-8", bytes(text)}}}); }
  std::optional<std::string> plainText() const {
    for (const auto& item : items) {
      for (const auto& [type, data] : item) {
        if (type == "text/plain;charset=utf-8") return std::string(data.begin(), data.end());
      }
    }
    return std::nullopt;
  }
  static ClipboardBytes bytes(std::string_view text) { return ClipboardBytes(text.begin(), text.end()); }
};

// The keystrokes: by default the focused field takes the clipboard's plain text on paste,
// and copy runs `onCopy` (the application writing its selection, or not).
class FakeKeystrokes final : public SyntheticKeystrokes {
 public:
  FakeKeystrokes(FakeAccessibility& accessibility, FakePasteboard& pasteboard)
      : accessibility_(accessibility), pasteboard_(pasteboard) {}
  bool fails = false;
  bool applicationPastes = true;
  std::vector<std::optional<AppCategory>> posted;

  bool postPaste(std::optional<AppCategory> category) override {
    if (fails) return false;
    posted.push_back(category);
    auto text = pasteboard_.plainText();
    if (applicationPastes && accessibility_.focused && text && !accessibility_.focused->ignoresWrites) {
      FakeAccessibility::typeInto(*accessibility_.focused, *text);
    }
    return true;
  }
  std::function<void()> onCopy;
  int copies = 0;
  bool postCopy(AppCategory) override {
    if (fails) return false;
    ++copies;
    if (onCopy) onCopy();
    return true;
  }

 private:
  FakeAccessibility& accessibility_;
  FakePasteboard& pasteboard_;
};

class FakeActivation final : public ApplicationActivation {
 public:
  bool succeeds = true;
  std::vector<int32_t> activated;
  bool activate(int32_t pid) override {
    activated.push_back(pid);
    return succeeds;
  }
  // The windows the desktop lists; the one with the keyboard (0: none); whether a window asked
  // to take the keyboard gets it.
  std::vector<int64_t> windows;
  int64_t activeWindow = 0;
  bool windowTakesKeyboard = true;
  std::vector<int64_t> activatedWindows;
  bool activateWindow(int64_t windowID) override {
    activatedWindows.push_back(windowID);
    if (std::find(windows.begin(), windows.end(), windowID) == windows.end()) return false;
    if (windowTakesKeyboard) activeWindow = windowID;
    return true;
  }
  bool isWindowActive(int64_t windowID) override { return windowID != 0 && activeWindow == windowID; }
};

class FakeDesktopWindows final : public DesktopWindows {
 public:
  std::optional<ActiveWindow> active;
  // The icon of every window.
  std::shared_ptr<const ApplicationIcon> icon;
  std::optional<ActiveWindow> activeWindow() override { return active; }
  std::shared_ptr<const ApplicationIcon> windowIcon(int64_t) override { return icon; }
};

class FakeBrowsers final : public BrowserAddressSource {
 public:
  BrowserAddressReply reply;
  int asked = 0;
  BrowserAddressReply activeTabAddress(const ActiveWindow&) override {
    ++asked;
    return reply;
  }
};

// Keeps every record written through its log writer; `clear` forgets them.
class EventRecorder {
 public:
  using Entry = foundation::DiagnosticLog::Entry;

  foundation::LogWriter log() {
    return
        [this](std::string_view category, foundation::DiagnosticLog::Level level, std::string_view eventCode,
               std::string_view message, const foundation::DiagnosticLog::Metadata& metadata) {
          Entry entry;
          entry.category = category;
          entry.level = level;
          entry.eventCode = eventCode;
          entry.message = message;
          entry.metadata = metadata;
          entries_.push_back(std::move(entry));
        };
  }
  const std::vector<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  std::vector<std::string> codes() const {
    std::vector<std::string> result;
    for (const auto& entry : entries_) result.push_back(entry.eventCode);
    return result;
  }
  std::optional<Entry> find(std::string_view code) const {
    for (const auto& entry : entries_) {
      if (entry.eventCode == code) return entry;
    }
    return std::nullopt;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tavrin::insertion::testing
