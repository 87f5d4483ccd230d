#include "foundation/DiagnosticLog.h"

#include <algorithm>
#include <deque>

#include "foundation/AppDirectories.h"
#include "foundation/DateForms.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogFiles.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/UnifiedLog.h"
#include "foundation/Uuid.h"
#include "platform/proc/ProcReaders.h"
#include "runtime/SerialQueue.h"
#include "runtime/ThreadPool.h"

namespace tavrin::foundation {
namespace {

UnifiedLogType unifiedLogType(DiagnosticLog::Level level) {
  switch (level) {
    case DiagnosticLog::Level::debug:
      return UnifiedLogType::debug;
    case DiagnosticLog::Level::info:
      return UnifiedLogType::info;
    case DiagnosticLog::Level::warning:
      return UnifiedLogType::notice;
    case DiagnosticLog::Level::error:
      return UnifiedLogType::error;
  }
  return UnifiedLogType::info;
}

// One line of a log file: the record's JSON object, compact, keys sorted, "/" escaped.
std::string encodeLine(const DiagnosticLog::Entry& entry) {
  Json metadata = Json::object();
  for (const auto& [key, value] : entry.metadata) metadata[key] = value;
  Json object = Json::object();
  object["timestamp"] = formatIso8601Seconds(entry.timestamp);
  object["sessionId"] = entry.sessionId;
  object["category"] = entry.category;
  object["level"] = std::string(DiagnosticLog::levelText(entry.level));
  object["eventCode"] = entry.eventCode;
  object["message"] = entry.message;
  object["metadata"] = std::move(metadata);
  return writeJson(object, JsonWriteStyle::compactSorted().withEscapedSlashes()) + '\n';
}

}  // namespace

// Everything the queued jobs touch; they hold it weakly, so jobs still queued when the log
// goes away are dropped.
struct DiagnosticLog::State {
  std::string sessionId;
  std::filesystem::path logsDirectory;
  std::int64_t maxFileSizeBytes = 0;
  std::int64_t maxFileCount = 0;
  bool emitUnifiedLogs = false;
  bool emitDiskLogs = false;
  bool redactSensitiveMetadata = true;
  UnifiedLogSink* sink = nullptr;
  const runtime::Clock* clock = nullptr;
  std::unique_ptr<LogFiles> files;
  std::deque<Entry> ringBuffer;  // only on the queue; oldest first

  void process(Entry entry) {
    if (emitUnifiedLogs) emitUnifiedLog(entry);
    appendToRingBuffer(entry);
    if (emitDiskLogs) appendToDisk(entry);
  }

  void emitUnifiedLog(const Entry& entry) const {
    const auto details = DiagnosticLog::metadataText(entry.metadata);
    std::string text = "[" + entry.eventCode + "] " + entry.message;
    if (!details.empty()) text += " metadata=" + details;
    sink->write(UnifiedLogRecord{kLogSubsystem, entry.category, unifiedLogType(entry.level), std::move(text),
                                 entry.eventCode});
  }

  void appendToRingBuffer(Entry entry) {
    ringBuffer.push_back(std::move(entry));
    while (ringBuffer.size() > static_cast<std::size_t>(kMaxRingBufferEntries)) ringBuffer.pop_front();
  }

  void appendToDisk(const Entry& entry) const {
    std::string line;
    try {
      line = encodeLine(entry);
    } catch (const std::exception&) {
      return;  // a record that cannot be encoded is dropped without a message
    }
    files->append(line);
  }
};

// The log's serial queue on a thread of its own.
class DiagnosticLog::Worker {
 public:
  Worker() : pool_(1), queue_(pool_) {}
  runtime::SerialQueue& queue() { return queue_; }

 private:
  runtime::ThreadPool pool_;
  runtime::SerialQueue queue_;
};

DiagnosticLog::DiagnosticLog(Options options) : state_(std::make_shared<State>()) {
  auto& state = *state_;
  state.sessionId = std::move(options.sessionId);
  state.maxFileSizeBytes = std::max<std::int64_t>(options.maxFileSizeBytes, 1024);
  state.maxFileCount = std::max<std::int64_t>(options.maxFileCount, 1);
  state.emitDiskLogs = options.emitDiskLogs.value_or(!isHostedByTestRunner());
  state.emitUnifiedLogs = options.emitUnifiedLogs;
  state.redactSensitiveMetadata = options.redactSensitiveMetadata.value_or(true);
  state.logsDirectory = options.logsDirectory.value_or(defaultLogsDirectory());
  state.sink = options.unifiedLogSink != nullptr ? options.unifiedLogSink : &systemUnifiedLog();
  state.clock = options.clock != nullptr ? options.clock : &runtime::SystemClock::shared();
  state.files = std::make_unique<LogFiles>(state.logsDirectory, state.maxFileSizeBytes, state.maxFileCount,
                                           *state.sink);
  worker_ = std::make_unique<Worker>();
  if (state.emitDiskLogs) worker_->queue().sync([&state] { state.files->createDirectory(); });
}

DiagnosticLog::~DiagnosticLog() {
  // Dropping the state first turns every job still queued into a no-op; the queue then
  // waits only for the job that is running.
  state_.reset();
  worker_.reset();
}

void DiagnosticLog::log(std::string_view category, Level level, std::string_view eventCode,
                        std::string_view message, const Metadata& metadata) noexcept {
  try {
    Entry entry{state_->clock->now(),
                state_->sessionId,
                std::string(category),
                level,
                std::string(eventCode),
                std::string(message),
                {}};
    entry.metadata =
        state_->redactSensitiveMetadata && !metadata.empty() ? redactMetadata(metadata) : metadata;
    worker_->queue().post([weak = std::weak_ptr<State>(state_), entry = std::move(entry)]() mutable {
      if (const auto state = weak.lock()) state->process(std::move(entry));
    });
  } catch (...) {
    // Logging never fails its caller.
  }
}

const std::shared_ptr<DiagnosticLog>& DiagnosticLog::shared() {
  // Never released: services may still log while static objects are torn down at exit.
  static const auto* log = [] {
    Options options;
    options.sessionId = Uuid::random(SystemRandomSource::shared()).uuidString();
    return new std::shared_ptr<DiagnosticLog>(std::make_shared<DiagnosticLog>(std::move(options)));
  }();
  return *log;
}

std::vector<DiagnosticLog::Entry> DiagnosticLog::recentEntries(int limit) const {
  if (limit < 1) return {};
  return worker_->queue().sync([this, limit] {
    const auto& ring = state_->ringBuffer;
    const auto count = std::min(ring.size(), static_cast<std::size_t>(limit));
    return std::vector<Entry>(ring.end() - static_cast<std::ptrdiff_t>(count), ring.end());
  });
}

std::vector<std::filesystem::path> DiagnosticLog::existingLogFileURLs() const {
  return worker_->queue().sync([this] { return state_->files->existingFiles(); });
}

std::filesystem::path DiagnosticLog::logFileURL(std::int64_t n) const { return state_->files->fileURL(n); }

const std::string& DiagnosticLog::sessionId() const { return state_->sessionId; }
const std::filesystem::path& DiagnosticLog::logsDirectoryURL() const { return state_->logsDirectory; }
std::int64_t DiagnosticLog::maxFileSizeBytes() const { return state_->maxFileSizeBytes; }
std::int64_t DiagnosticLog::maxFileCount() const { return state_->maxFileCount; }
bool DiagnosticLog::emitUnifiedLogs() const { return state_->emitUnifiedLogs; }
bool DiagnosticLog::emitDiskLogs() const { return state_->emitDiskLogs; }
bool DiagnosticLog::redactSensitiveMetadata() const { return state_->redactSensitiveMetadata; }

std::filesystem::path DiagnosticLog::defaultLogsDirectory() {
  return AppDirectories::live().applicationSupportDirectory / "Tavrin" / "Logs";
}

std::string_view DiagnosticLog::levelText(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
  }
  return "info";
}

std::optional<DiagnosticLog::Level> DiagnosticLog::levelFromText(std::string_view text) {
  for (const auto level : {Level::debug, Level::info, Level::warning, Level::error}) {
    if (levelText(level) == text) return level;
  }
  return std::nullopt;
}

std::string DiagnosticLog::metadataText(const Metadata& metadata) {
  std::string text;
  for (const auto& [key, value] : metadata) {
    if (!text.empty()) text += ',';
    text += key + '=' + value;
  }
  return text;
}

DiagnosticLog::AppVersion DiagnosticLog::appVersionString() {
  return {TAVRIN_VERSION, TAVRIN_VERSION, kLogSubsystem};
}

std::string DiagnosticLog::osVersionString() { return proc::readOsVersion(proc::kSystemRoot); }

std::string DiagnosticLog::hardwareModel() { return proc::readHardwareModel(proc::kSystemRoot); }

}  // namespace tavrin::foundation
