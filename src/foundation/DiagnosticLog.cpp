#include "foundation/DiagnosticLog.h"


#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "foundation/AppDirectories.h"
#include "foundation/CredentialEcho.h"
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

// A record as the caller hands it over: one buffer, so that logging allocates once on the
// caller's thread and the log's thread frees that one block. Layout: the timestamp's
// ticks, the level, the metadata count, then category, event code, message and each
// metadata key and value as a byte count followed by the bytes.
class FlatRecord {
 public:
  static std::string encode(runtime::WallTime timestamp, DiagnosticLog::Level level,
                            std::string_view category, std::string_view eventCode, std::string_view message,
                            const DiagnosticLog::Metadata& metadata, bool redact) {
    std::size_t size = sizeof(Ticks) + 1 + 4 * (4 + 2 * metadata.size()) + category.size() +
                       eventCode.size() + message.size();
    for (const auto& [key, value] : metadata)
      size += key.size() + value.size() + (redact ? kRedactedExtra : 0);
    std::string flat;
    flat.reserve(size);
    putFixed(flat, timestamp.time_since_epoch().count());
    flat.push_back(static_cast<char>(level));
    putFixed(flat, static_cast<Count>(metadata.size()));
    putField(flat, category);
    putField(flat, eventCode);
    putField(flat, message);
    for (const auto& [key, value] : metadata) {
      putField(flat, key);
      if (!redact) {
        putField(flat, value);
        continue;
      }
      const std::size_t at = flat.size();
      putFixed(flat, Count{0});
      DiagnosticLog::appendRedactedMetadataValue(flat, key, value);
      const auto length = static_cast<Count>(flat.size() - at - sizeof(Count));
      std::memcpy(flat.data() + at, &length, sizeof length);
    }
    return flat;
  }

  static DiagnosticLog::Entry decode(std::string_view flat, const std::string& sessionId) {
    FlatRecord reader{flat};
    DiagnosticLog::Entry entry;
    entry.timestamp = runtime::WallTime{runtime::WallTime::duration{reader.fixed<Ticks>()}};
    entry.level = static_cast<DiagnosticLog::Level>(reader.fixed<char>());
    const auto count = reader.fixed<Count>();
    entry.sessionId = sessionId;
    entry.category = reader.field();
    entry.eventCode = reader.field();
    entry.message = reader.field();
    for (Count i = 0; i < count; ++i) {
      std::string key(reader.field());
      entry.metadata.emplace_hint(entry.metadata.end(), std::move(key), reader.field());
    }
    return entry;
  }

 private:
  using Ticks = runtime::WallTime::rep;
  using Count = std::uint32_t;
  // Room for a redacted marker beside its value's own length.
  static constexpr std::size_t kRedactedExtra = 64;

  explicit FlatRecord(std::string_view rest) : rest_(rest) {}

  template <typename T>
  static void putFixed(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  static void putField(std::string& out, std::string_view text) {
    putFixed(out, static_cast<Count>(text.size()));
    out.append(text);
  }

  template <typename T>
  T fixed() {
    T value;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return value;
  }
  std::string_view field() {
    const auto length = fixed<Count>();
    const auto text = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return text;
  }

  std::string_view rest_;
};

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

  // Records handed over by callers, in call order. A drain job is queued whenever the
  // inbox holds a record, so a reader queued after a call sees that call's record.
  std::mutex inboxLock;
  std::vector<std::string> inbox;  // guarded by inboxLock
  bool drainQueued = false;        // guarded by inboxLock
  // Set when the log goes away: records not yet written are dropped, not finished.
  std::atomic<bool> closing{false};
  std::vector<std::string> batch;  // only on the queue; keeps its capacity for the next swap

  // True when the caller must queue a drain job.
  bool submit(std::string record) {
    const std::lock_guard lock(inboxLock);
    inbox.push_back(std::move(record));
    return !std::exchange(drainQueued, true);
  }

  void drainNotQueued() {
    const std::lock_guard lock(inboxLock);
    drainQueued = false;
  }

  void drainInbox() {
    {
      const std::lock_guard lock(inboxLock);
      inbox.swap(batch);
      drainQueued = false;
    }
    for (const auto& record : batch) {
      if (closing.load(std::memory_order_relaxed)) break;
      process(FlatRecord::decode(record, sessionId));
    }
    batch.clear();
  }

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
  // Closing and dropping the state first turn every record and job still queued into a
  // no-op; the queue then waits only for the record being written.
  state_->closing = true;
  state_.reset();
  worker_.reset();
}

void DiagnosticLog::log(std::string_view category, Level level, std::string_view eventCode,
                        std::string_view message, const Metadata& metadata) noexcept {
  try {
    State& state = *state_;
    // Messages are often built from error texts, which can quote a key.
    const std::string scrubbed =
        state.redactSensitiveMetadata ? withoutSecrets(message) : std::string(message);
    if (!state.submit(FlatRecord::encode(state.clock->now(), level, category, eventCode, scrubbed, metadata,
                                         state.redactSensitiveMetadata))) {
      return;
    }
    try {
      worker_->queue().post([weak = std::weak_ptr<State>(state_)] {
        if (const auto owner = weak.lock()) owner->drainInbox();
      });
    } catch (...) {
      state.drainNotQueued();  // the next call queues it
    }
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
