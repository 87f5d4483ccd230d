#pragma once
// The X11 CLIPBOARD selection as the insertion area's Pasteboard. A thread of its own owns
// the display connection: it answers other clients' requests for what we own (so a paste
// never stalls while the main thread waits), counts ownership changes from XFixes, and
// runs every read and write the main thread asks for. At the end it hands what it owns to
// a running clipboard manager (SAVE_TARGETS). Public calls: any thread.

#include <memory>
#include <string>

#include "insertion/Pasteboard.h"

namespace tavrin::platform {

class X11Clipboard final : public insertion::Pasteboard {
 public:
  // None when no display can be opened or XFixes is missing.
  static std::unique_ptr<X11Clipboard> open(const std::string& displayName = {});
  ~X11Clipboard() override;

  std::vector<insertion::ClipboardItem> readItems() override;
  insertion::PasteboardWriteResult writeItems(const std::vector<insertion::ClipboardItem>& items) override;
  int64_t changeCount() override;

 private:
  class Worker;
  explicit X11Clipboard(std::unique_ptr<Worker> worker);
  std::unique_ptr<Worker> worker_;
};

}  // namespace tavrin::platform
