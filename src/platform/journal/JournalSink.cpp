// The system log on Linux: the systemd journal. Each record carries our subsystem, the
// category and the diagnostic event code as fields of its own, and a priority for its type.
// `sd_journal_send` may block on a stalled journald, so it runs behind an AsyncLogSink.

#include <syslog.h>
#include <systemd/sd-journal.h>

#include "foundation/AsyncLogSink.h"

namespace tavrin::foundation {
namespace {

int journalPriority(UnifiedLogType type) {
  switch (type) {
    case UnifiedLogType::debug:
      return LOG_DEBUG;
    case UnifiedLogType::info:
      return LOG_INFO;
    case UnifiedLogType::notice:
      return LOG_NOTICE;
    case UnifiedLogType::error:
      return LOG_ERR;
  }
  return LOG_INFO;
}

class JournalWriter final : public UnifiedLogSink {
 public:
  void write(UnifiedLogRecord record) noexcept override {
    // Field values go through "%s" so that text from the record is never a format.
    sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%i", journalPriority(record.type),
                    "SYSLOG_IDENTIFIER=%s", "tavrin", "TAVRIN_SUBSYSTEM=%s", record.subsystem.c_str(),
                    "TAVRIN_CATEGORY=%s", record.category.c_str(), "TAVRIN_EVENT_CODE=%s",
                    record.eventCode.c_str(), nullptr);
  }
};

}  // namespace

UnifiedLogSink& systemUnifiedLog() {
  // Never destroyed: exiting must not wait for a stalled journald to take the queue.
  static auto* sink = new AsyncLogSink(std::make_unique<JournalWriter>());
  return *sink;
}

}  // namespace tavrin::foundation
