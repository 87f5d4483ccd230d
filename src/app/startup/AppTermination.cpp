#include "app/startup/AppTermination.h"

#include "runtime/Race.h"
#include "runtime/Sleep.h"

namespace tavrin::app {
namespace {

// Parameters, not captures: the frames outlive the expressions that make them.
runtime::Task<bool> terminationStopThenTrue(std::function<runtime::Task<>(runtime::Duration)> stop) {
  auto stopped = stop(AppTermination::kManagedLocalStopLimit);
  co_await stopped;
  co_return true;
}

runtime::Task<bool> terminationFalseAfterLimit() {
  co_await runtime::sleep(AppTermination::kManagedLocalStopLimit);
  co_return false;
}

}  // namespace

AppTermination::AppTermination(runtime::RunLoop& main, Hooks hooks, bool handlingEnabled)
    : main_(main),
      hooks_(std::move(hooks)),
      handlingEnabled_(handlingEnabled),
      self_(std::make_shared<AppTermination*>(this)) {}

AppTermination::~AppTermination() {
  *self_ = nullptr;
  if (terminationTask_) terminationTask_->cancel();
}

AppTermination::Reply AppTermination::handleTermination(std::function<void()> quit) {
  if (!handlingEnabled_) return Reply::terminateNow;
  if (terminationTask_) return Reply::terminateLater;
  const bool stateExists = hooks_.restoreMutedOutput();
  if (stateExists) hooks_.cancelSpeechModelWarmups();
  if (!stateExists || !hooks_.isManagedLocalRuntimeActive()) return Reply::terminateNow;
  terminationTask_ = runtime::spawn(
      main_,
      [owner = std::weak_ptr<AppTermination*>(self_), stop = hooks_.stopManagedLocalRuntime,
       quit = std::move(quit)]() -> runtime::Task<> {
        // The wait ends at the server's stop or after the limit, whichever comes first.
        auto raced = runtime::race(terminationStopThenTrue(stop), terminationFalseAfterLimit());
        co_await raced;
        quit();
        if (auto kept = owner.lock(); kept && *kept) (*kept)->terminationTask_.reset();
      });
  return Reply::terminateLater;
}

void AppTermination::handleOpenURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) hooks_.openURL(url);
}

}  // namespace tavrin::app
