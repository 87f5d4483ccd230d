#pragma once
// The text of a caught failure for logs and messages: the exception's own description, or
// the caller's words for a failure that carries none. Any thread.

#include <exception>
#include <string>
#include <string_view>

namespace tavrin::foundation {

std::string exceptionText(const std::exception_ptr& error, std::string_view otherwise = "unknown error");

}  // namespace tavrin::foundation
