#include "foundation/LineSplitter.h"

namespace tavrin::foundation {

void LineSplitter::feed(std::string_view chunk) {
  if (afterCarriageReturn_ && !chunk.empty()) {
    if (chunk.front() == '\n') chunk.remove_prefix(1);
    afterCarriageReturn_ = false;
  }
  while (!chunk.empty()) {
    const auto separator = chunk.find_first_of("\r\n");
    if (separator == std::string_view::npos) {
      pending_.append(chunk);
      return;
    }
    if (pending_.empty()) {
      onLine_(chunk.substr(0, separator));
    } else {
      pending_.append(chunk.substr(0, separator));
      onLine_(pending_);
      pending_.clear();
    }
    const bool carriageReturn = chunk[separator] == '\r';
    chunk.remove_prefix(separator + 1);
    if (carriageReturn) {
      if (chunk.empty()) {
        afterCarriageReturn_ = true;
      } else if (chunk.front() == '\n') {
        chunk.remove_prefix(1);
      }
    }
  }
}

void LineSplitter::finish() {
  if (!pending_.empty()) onLine_(pending_);
  pending_.clear();
  afterCarriageReturn_ = false;
}

}  // namespace tavrin::foundation
