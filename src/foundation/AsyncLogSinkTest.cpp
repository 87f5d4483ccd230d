#include "foundation/AsyncLogSink.h"

#include <gtest/gtest.h>

#include <future>

#include "foundation/CapturingLogSink.h"

namespace tavrin::foundation {
namespace {

// A writer that hangs on its first record until released, like a stalled journald.
class StalledWriter final : public UnifiedLogSink {
 public:
  StalledWriter(std::shared_future<void> release, CapturingLogSink& written)
      : release_(std::move(release)), written_(written) {}
  void write(UnifiedLogRecord record) noexcept override {
    if (!hasEntered_) {
      hasEntered_ = true;
      entered_.set_value();
    }
    release_.wait();
    written_.write(std::move(record));
  }
  std::future<void> entered() { return entered_.get_future(); }

 private:
  std::shared_future<void> release_;
  CapturingLogSink& written_;
  std::promise<void> entered_;
  bool hasEntered_ = false;
};

// Hands records on to a capture that outlives the sink under test.
class ForwardingWriter final : public UnifiedLogSink {
 public:
  explicit ForwardingWriter(CapturingLogSink& target) : target_(target) {}
  void write(UnifiedLogRecord record) noexcept override { target_.write(std::move(record)); }

 private:
  CapturingLogSink& target_;
};

UnifiedLogRecord record(int n) {
  return {kLogSubsystem, "test", UnifiedLogType::info, std::to_string(n), {}};
}

TEST(AsyncLogSinkTest, StalledWriterNeverBlocksTheCallerAndExtraRecordsAreDropped) {
  std::promise<void> release;
  CapturingLogSink written;
  auto writer = std::make_unique<StalledWriter>(release.get_future().share(), written);
  auto entered = writer->entered();
  std::vector<std::string> expected;
  {
    AsyncLogSink sink(std::move(writer), 3);
    sink.write(record(0));
    entered.wait();  // record 0 is now stuck in the writer
    for (int n = 1; n <= 10; ++n) sink.write(record(n));
    EXPECT_EQ(sink.droppedCount(), 7u);
    release.set_value();
  }
  EXPECT_EQ(written.messages(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(AsyncLogSinkTest, RecordsKeepTheirOrder) {
  CapturingLogSink written;
  {
    AsyncLogSink sink(std::make_unique<ForwardingWriter>(written), 100);
    for (int n = 0; n < 50; ++n) sink.write(record(n));
  }
  const auto messages = written.messages();
  ASSERT_EQ(messages.size(), 50u);
  for (int n = 0; n < 50; ++n) EXPECT_EQ(messages[n], std::to_string(n));
}

}  // namespace
}  // namespace tavrin::foundation
