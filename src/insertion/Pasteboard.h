#pragma once
// The system clipboard as insertion sees it: the items it holds (each a list of typed
// byte strings), a counter that changes on every change of content by anyone, and a
// write that replaces everything. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::insertion {

using ClipboardBytes = std::vector<uint8_t>;
// (type, data) pairs in the order the item lists its types.
using ClipboardItem = std::vector<std::pair<std::string, ClipboardBytes>>;

struct PasteboardWriteResult {
  // The change count right after a successful write; none when the write failed.
  std::optional<int64_t> changeCount;
  // A failed write that had already taken the clipboard from its previous owner.
  bool previousContentsLost = false;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // Every item with every type that yielded data; types without data are left out.
  virtual std::vector<ClipboardItem> readItems() = 0;
  // Replaces the whole content. Our own write counts as a change at once.
  virtual PasteboardWriteResult writeItems(const std::vector<ClipboardItem>& items) = 0;
  virtual int64_t changeCount() = 0;
};

}  // namespace tavrin::insertion
