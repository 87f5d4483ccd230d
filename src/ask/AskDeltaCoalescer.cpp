#include "ask/AskDeltaCoalescer.h"

#include <chrono>

#include "foundation/UnicodeText.h"

namespace tavrin::ask {

AskDeltaCoalescer::AskDeltaCoalescer(std::function<double()> now) : now_(std::move(now)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
}

std::optional<AskDeltaCoalescer::Chunk> AskDeltaCoalescer::append(
    std::string_view text, std::optional<backend::TavrinAskDraftKind> kind) {
  pendingText_.append(text);
  if (kind) pendingKind_ = kind;
  const double t = now_();
  // The character count is taken only when the time rule did not decide: it walks the
  // pending text, which stays short because it is released at least every 512 characters.
  const bool release = !lastFlushAt_ || t - *lastFlushAt_ >= kFlushInterval ||
                       foundation::graphemeCount(pendingText_) >= kMaxPendingChars;
  if (!release) return std::nullopt;
  return flush(t);
}

std::optional<AskDeltaCoalescer::Chunk> AskDeltaCoalescer::flush(double t) {
  if (pendingText_.empty()) return std::nullopt;
  lastFlushAt_ = t;
  Chunk chunk{std::move(pendingText_), pendingKind_};
  pendingText_.clear();
  pendingKind_.reset();
  return chunk;
}

}  // namespace tavrin::ask
