// The formatting pane's "use" and "set up" actions for Tavrin Local: each asks the
// coordinator, copies its state into the published fields whatever the outcome, and on
// success makes the local formatter the active provider with AI formatting on (a set-up then
// prewarms the new model). Failure shows only through the result and the published state.
// Main executor.
#include "app/formatting/Formatting.h"

namespace tavrin::app {

runtime::Task<bool> Formatting::useManagedLocalFormatter(std::string source) {
  auto readying = managedLocalCoordinator().ensureReady(source);
  const bool usable = co_await readying;
  syncManagedLocalPublishedState();
  if (usable) adoptManagedLocalFormatter(source);
  co_return usable;
}

runtime::Task<bool> Formatting::setUpManagedLocalFormatter(std::string source) {
  auto settingUp = managedLocalCoordinator().runSetup(source);
  const bool usable = co_await settingUp;
  syncManagedLocalPublishedState();
  if (!usable) co_return false;
  adoptManagedLocalFormatter(source);
  auto prewarming = prewarmManagedLocalAfterSetup(source);
  co_await prewarming;
  co_return true;
}

void Formatting::adoptManagedLocalFormatter(std::string_view source) {
  llmProviderStore_->setActiveProvider(formatting::LLMProvider::managedLocal);
  setAIFormattingEnabledByUser(true, source);
}

}  // namespace tavrin::app
