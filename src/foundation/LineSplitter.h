#pragma once
// Cuts a byte stream that arrives in arbitrary chunks into lines, as newline-delimited
// JSON streams need: LF, CR LF and a lone CR each end a line, also when a separator is
// split across two chunks; separators are not part of the lines. One stream per object;
// not thread-safe.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin::foundation {

class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  explicit LineSplitter(LineHandler onLine) : onLine_(std::move(onLine)) {}

  // Hands every line completed by `chunk` to the handler.
  void feed(std::string_view chunk);
  // Ends the stream: a last line without a separator is handed over when not empty.
  void finish();
  // Bytes of the line not yet completed.
  std::size_t pendingSize() const { return pending_.size(); }

 private:
  LineHandler onLine_;
  std::string pending_;
  // The previous chunk ended in CR, so an LF starting the next one belongs to it.
  bool afterCarriageReturn_ = false;
};

}  // namespace tavrin::foundation
