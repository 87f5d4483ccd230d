#include "foundation/DebugInfoText.h"

#include <gtest/gtest.h>

#include "foundation/DateForms.h"

namespace tavrin::foundation {
namespace {

class DebugInfoTextTest : public ::testing::Test {
 protected:
  static DiagnosticLog::Options sandboxOptions(const runtime::Clock& clock) {
    DiagnosticLog::Options options;
    options.sessionId = "SESSION-1";
    options.emitDiskLogs = false;
    options.emitUnifiedLogs = false;
    options.redactSensitiveMetadata = false;
    options.clock = &clock;
    return options;
  }

  std::string header() const {
    const auto version = DiagnosticLog::appVersionString();
    return "Tavrin Debug Info\n"
           "Generated: 2026-03-01T08:05:09.250Z\n"
           "Session ID: SESSION-1\n"
           "App: " +
           version.version + " (" + version.build + ")\nBundle ID: " + version.bundleIdentifier +
           "\nOS: " + DiagnosticLog::osVersionString() + "\nHardware: " + DiagnosticLog::hardwareModel() +
           "\n";
  }

  runtime::ManualClock clock{*parseIso8601Seconds("2026-03-01T08:05:09Z") + std::chrono::milliseconds(250)};
  DiagnosticLog log{sandboxOptions(clock)};
};

TEST_F(DebugInfoTextTest, FullTextWithStateFactsAndRecentRecordsOldestFirst) {
  log.log("audio", DiagnosticLog::Level::warning, "audio.route.changed", "Route changed",
          {{"b", "2"}, {"a", "1"}});
  log.log("app", DiagnosticLog::Level::info, "app.ready", "Ready");
  AppStateDiagnostics app;
  app.stateDiagnosticName = "ready";
  app.speechModelStatusSummary = "Speech model ready";
  app.accessibilityTrusted = true;
  app.microphoneStatus = "authorized";
  app.screenContext = "waiting_for_settings";
  app.inputDeviceSummary = "USB Mic (usb-1)";
  app.sessionSelectedInputDeviceID = 42;
  app.errorMessage = "Boom";
  app.managedLocalDiagnosticsText = "Local: off\nServer: stopped";

  EXPECT_EQ(
      debugInfoText(log, app, 50, clock),
      header() +
          "App State: ready\n"
          "Model Status: Speech model ready\n"
          "Accessibility: trusted\n"
          "Microphone: authorized\n"
          "Screen Context: waiting_for_settings\n"
          "Input Device: USB Mic (usb-1)\n"
          "Mic Override: session(id=42)\n"
          "Last Error: Boom\n"
          "\n"
          "Local: off\nServer: stopped\n"
          "\n"
          "Recent Logs (2):\n"
          "- 2026-03-01T08:05:09.250Z [warning] [audio] audio.route.changed Route changed metadata=a=1,b=2\n"
          "- 2026-03-01T08:05:09.250Z [info] [app] app.ready Ready");
}

TEST_F(DebugInfoTextTest, WithoutRecordsTheListSaysNoneAndTheLimitKeepsTheNewest) {
  AppStateDiagnostics app;
  const std::string empty = debugInfoText(log, app, 50, clock);
  EXPECT_TRUE(empty.ends_with("Mic Override: none\nLast Error: none\n\n\n\nRecent Logs (0):\n- none"))
      << empty;

  for (int i = 0; i < 10; ++i) log.log("t", DiagnosticLog::Level::debug, "t.e", "m" + std::to_string(i));
  const std::string all = debugInfoText(log, app, 50, clock);
  EXPECT_NE(all.find("Recent Logs (10):\n- 2026-03-01T08:05:09.250Z [debug] [t] t.e m0\n"),
            std::string::npos);
  const std::string three = debugInfoText(log, app, 3, clock);
  EXPECT_TRUE(
      three.ends_with("Recent Logs (3):\n- 2026-03-01T08:05:09.250Z [debug] [t] t.e m7\n"
                      "- 2026-03-01T08:05:09.250Z [debug] [t] t.e m8\n"
                      "- 2026-03-01T08:05:09.250Z [debug] [t] t.e m9"));
}

}  // namespace
}  // namespace tavrin::foundation
