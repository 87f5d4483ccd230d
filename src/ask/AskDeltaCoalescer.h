#pragma once
// Batches the Ask stream's small text deltas before they reach the answer card: text is
// released at once for the first delta, then at most once per 0.05 s, or earlier when 512
// characters wait. Nothing leaves by a timer: a non-delta event asks for flush(). One per
// stream call; used by one task at a time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/TavrinAskDraft.h"

namespace tavrin::ask {

class AskDeltaCoalescer {
 public:
  static constexpr double kFlushInterval = 0.05;
  static constexpr std::size_t kMaxPendingChars = 512;

  struct Chunk {
    std::string text;
    std::optional<backend::TavrinAskDraftKind> kind;
    bool operator==(const Chunk&) const = default;
  };

  // `now` gives seconds on any steady scale; by default the monotonic clock.
  explicit AskDeltaCoalescer(std::function<double()> now = {});

  // Adds a delta; a given kind replaces the pending one. Returns the released chunk, if any.
  std::optional<Chunk> append(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind);
  // Releases what is pending, stamping the release with `t`; none when nothing is pending.
  std::optional<Chunk> flush(double t);
  double now() const { return now_(); }

 private:
  std::function<double()> now_;
  std::string pendingText_;
  std::optional<backend::TavrinAskDraftKind> pendingKind_;
  std::optional<double> lastFlushAt_;
};

}  // namespace tavrin::ask
