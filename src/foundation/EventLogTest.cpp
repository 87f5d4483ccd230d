#include "foundation/EventLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::foundation {
namespace {

struct WrittenEventLogRecord {
  std::string category;
  DiagnosticLog::Level level;
  std::string eventCode;
  std::string message;
  DiagnosticLog::Metadata metadata;

  bool operator==(const WrittenEventLogRecord&) const = default;
};

TEST(EventLogTest, WritesEachLevelWithTheCallersCategoryAndMetadata) {
  std::vector<WrittenEventLogRecord> written;
  const EventLog log([&written](std::string_view category, DiagnosticLog::Level level,
                                std::string_view eventCode, std::string_view message,
                                const DiagnosticLog::Metadata& metadata) {
    written.push_back({std::string(category), level, std::string(eventCode), std::string(message), metadata});
  });

  log.info("a.started", "Started", "app", {{"trigger", "launch"}});
  log.warning("a.slow", "Slow", "audio");
  log.error("a.failed", "Failed", "hotkey", {{"error", "boom"}});

  const std::vector<WrittenEventLogRecord> expected{
      {"app", DiagnosticLog::Level::info, "a.started", "Started", {{"trigger", "launch"}}},
      {"audio", DiagnosticLog::Level::warning, "a.slow", "Slow", {}},
      {"hotkey", DiagnosticLog::Level::error, "a.failed", "Failed", {{"error", "boom"}}},
  };
  EXPECT_EQ(written, expected);
}

TEST(EventLogTest, AnEmptyWriterWritesNothing) {
  const EventLog log;
  log.info("a.started", "Started", "app");
  log.warning("a.slow", "Slow", "app");
  log.error("a.failed", "Failed", "app");
  SUCCEED();
}

}  // namespace
}  // namespace tavrin::foundation
