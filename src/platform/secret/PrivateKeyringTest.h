#pragma once
// The fixture of tests against a real Secret Service: each test process runs on a private
// session bus with a fresh, unlocked GNOME Keyring (scripts/with-dbus --keyring). Outside
// that wrapper the tests are skipped, and in CI they fail. Test thread only.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "testsupport/Command.h"

namespace tavrin::platform {

class PrivateKeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TAVRIN_SECRET_SERVICE") == nullptr) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a private Secret Service";
      GTEST_SKIP() << "no private Secret Service (run through scripts/with-dbus --keyring)";
    }
  }

  static void lockLoginCollection() {
    const auto result = testsupport::runCommand(
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // libsecret caches the lock state of its proxies; start from a fresh connection.
    secret_service_disconnect();
  }
};

}  // namespace tavrin::platform
