#include "foundation/ExceptionText.h"

namespace tavrin::foundation {

std::string exceptionText(const std::exception_ptr& error, std::string_view otherwise) {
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
