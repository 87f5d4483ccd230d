#pragma once
// The exception types the speech package throws. Each component has one error
// enumeration; `PackageError<Code>` carries a case and its user-facing text.
// `PlatformError` stands for a system error with a domain and a code, the form
// some components promise to their callers. Any thread.

#include <stdexcept>
#include <string>
#include <utility>

namespace vocalframe::foundation {

template <typename Code>
class PackageError : public std::runtime_error {
 public:
  PackageError(Code code, std::string description)
      : std::runtime_error(std::move(description)), code_(code) {}

  Code code() const { return code_; }

 private:
  Code code_;
};

class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string domain, long code, std::string description)
      : std::runtime_error(std::move(description)), domain_(std::move(domain)), code_(code) {}

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }

 private:
  std::string domain_;
  long code_;
};

}  // namespace vocalframe::foundation
