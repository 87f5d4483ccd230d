#pragma once
// The text of a caught failure for logs and messages: the exception's own description, or
// the caller's words for a failure that carries none. Any thread.

#include <exception>
#include <string>
#include <string_view>

namespace tavrin::foundation {

inline std::string exceptionText(const std::exception_ptr& error,
                                 std::string_view otherwise = "unknown error") {
  if (!error) return std::string(otherwise);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return std::string(otherwise);
  }
}

}  // namespace tavrin::foundation
