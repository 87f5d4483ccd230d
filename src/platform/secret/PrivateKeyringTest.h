#pragma once
// The fixture of tests against a real Secret Service: each test process runs on a private
// session bus with a fresh, unlocked GNOME Keyring (scripts/with-dbus --keyring). Every
// test starts with no items of ours, and a test that locks the keyring unlocks it again,
// so the tests pass in any order and all in one process. Outside that wrapper the tests
// are skipped, and in CI they fail. A test may stop the keyring daemon for a while to
// see a stalled keyring. Test thread only.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/CapturingLogSink.h"
#include "foundation/SystemCredentialStore.h"
#include "testsupport/Command.h"

namespace tavrin::platform {

// The keyring daemon of this test process, stopped while the object lives.
class StoppedKeyringDaemon {
 public:
  StoppedKeyringDaemon() {
    const auto reply = testsupport::runCommand(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets");
    const auto at = reply.output.find("uint32 ");
    if (at != std::string::npos) pid_ = std::stoi(reply.output.substr(at + 7));
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~StoppedKeyringDaemon() { resume(); }
  StoppedKeyringDaemon(const StoppedKeyringDaemon&) = delete;
  StoppedKeyringDaemon& operator=(const StoppedKeyringDaemon&) = delete;

  bool stopped() const { return pid_ > 0; }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

class PrivateKeyringTest : public testing::Test {
 protected:
  // The password scripts/with-dbus gives the keyring it starts.
  static constexpr const char* kKeyringPassword = "tavrin-test-keyring";
  static constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

  void SetUp() override {
    if (std::getenv("TAVRIN_SECRET_SERVICE") == nullptr) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a private Secret Service";
      GTEST_SKIP() << "no private Secret Service (run through scripts/with-dbus --keyring)";
    }
    // Through secret-tool, so a test that runs in a child process starts without a bus
    // connection of its own.
    for (const char* service : {"com.quorral.tavrin", "com.quorral.tavrin.account"}) {
      const auto result =
          testsupport::runCommand(std::string{"secret-tool clear service "} + service + " 2>&1");
      // 1: there was nothing to clear.
      ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.output;
    }
    // The first operation of a process opens its Secret Service session, which on a loaded
    // machine (sanitizers, many keyrings at once) can take longer than one operation may
    // wait: open it here, so the tests time what they mean to. Not in the child process of
    // inChildProcess(), whose test chooses its own bus.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
      foundation::CapturingLogSink warmUpLog;
      foundation::KeychainHelper(warmUpLog, foundation::kCredentialService, std::chrono::seconds(30))
          .load("tavrin-test-warm-up");
    }
  }

  void TearDown() override {
    if (lockedByTest_) unlockWithMasterPassword();
  }

  void lockLoginCollection() {
    lockedByTest_ = true;
    const auto result = testsupport::runCommand(
        std::string{
            "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
            "org.freedesktop.Secret.Service.Lock array:objpath:"} +
        kLoginCollection);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // libsecret caches the lock state of its proxies; start from a fresh connection.
    secret_service_disconnect();
  }

  // Unlocks what lockLoginCollection() locked, as the user would.
  void unlockLoginCollection() {
    unlockWithMasterPassword();
    lockedByTest_ = false;
  }

  // Runs `body` in a child process of its own (a fresh run of this test binary), for a test
  // that changes what the process's bus connection would be: GDBus keeps the first one for
  // the life of the process. The child passes when it exits with 0.
  static void inChildProcess(const std::function<bool()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(body() ? 0 : 1), testing::ExitedWithCode(0), "");
  }

 private:
  // The keyring's own interface for unlocking with the password, without a prompt: the
  // password travels in a plain session.
  static void unlockWithMasterPassword() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(opened, nullptr) << error->message;
    const char* session = nullptr;
    GVariant* output = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string sessionPath = session;
    g_variant_unref(output);
    g_variant_unref(opened);
    const std::string password = kKeyringPassword;
    GVariant* master = g_variant_new(
        "(o@ay@ays)", sessionPath.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    GVariant* unlocked = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", kLoginCollection, master), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    g_object_unref(bus);
    ASSERT_NE(unlocked, nullptr) << error->message;
    g_variant_unref(unlocked);
    secret_service_disconnect();
  }

  bool lockedByTest_ = false;
};

}  // namespace tavrin::platform
