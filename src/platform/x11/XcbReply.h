#pragma once
// XCB replies own memory the caller frees with free(); Reply<T> does that. Any thread.

#include <cstdlib>
#include <memory>

namespace tavrin::platform {

struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, XcbFree>;

}  // namespace tavrin::platform
