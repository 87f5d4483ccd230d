#include "app/session/ReviewKeyGate.h"

#include <algorithm>

namespace tavrin::app {

bool ReviewKeyGate::admit(ReviewKey key, ReviewKeySource source, runtime::MonotonicTime now) {
  while (!unpaired_.empty() && now - unpaired_.front().time > kPairWindow) unpaired_.pop_front();
  const auto twin = std::find_if(unpaired_.begin(), unpaired_.end(), [&](const ActedPress& press) {
    return press.key == key && press.source != source;
  });
  if (twin != unpaired_.end()) {
    unpaired_.erase(twin);
    return false;
  }
  unpaired_.push_back({key, source, now});
  return true;
}

}  // namespace tavrin::app
