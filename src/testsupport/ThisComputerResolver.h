#pragma once
// Name answers for the HTTP clients of tests: every host name on the web's own ports leads to
// this computer, so a test that reaches for a provider's or a service's real address by
// mistake sends nothing past it (loopback servers are named by their address). Test code only.

#include "foundation/HttpTransferEngine.h"

namespace tavrin::testsupport {

inline foundation::HttpTransferEngine::ResolveList thisComputerForEveryName() {
  return {"*:80:127.0.0.1", "*:443:127.0.0.1"};
}

}  // namespace tavrin::testsupport
