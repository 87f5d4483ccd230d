// The three standing writing instructions of the assistant: the setters the editor calls,
// the debounced save of each slot to the backend and the load after a session was applied.
// A slot edited and not yet accepted by the backend keeps its text through a load, which
// saves it again instead of overwriting it.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "backend/TavrinAPIError.h"
#include "foundation/UnicodeText.h"
#include "runtime/Cancellation.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

constexpr auto kAssistantInstructionSaveDelay = std::chrono::milliseconds(800);
constexpr std::string_view kAssistantCategory = "assistant";

std::string describeInstructionError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// The debounced save of one slot: a plain function of values, so the coroutine keeps its own
// copies. A failure is only logged.
runtime::Task<> runAssistantInstructionSave(std::weak_ptr<AppState> weak,
                                            AppState::AssistantInstructionSlot slot, std::string text) {
  try {
    co_await runtime::sleep(kAssistantInstructionSaveDelay);
  } catch (const runtime::CancellationError&) {
    co_return;
  }
  const auto self = weak.lock();
  if (runtime::isCancelled() || !self) co_return;
  std::exception_ptr failure;
  try {
    auto save = self->saveAssistantInstruction(slot, text);
    co_await save;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  self->logWarning(
      "assistant.instructions.save_failed", "Failed to save Assistant instructions", kAssistantCategory,
      {{"scope", std::string(ask::slotInfo(slot).logScope)}, {"error", describeInstructionError(failure)}});
}

}  // namespace

runtime::Published<std::string>& AppState::assistantInstructions(AssistantInstructionSlot slot) {
  switch (slot) {
    case AssistantInstructionSlot::globalWriting:
      return assistantGlobalInstructions;
    case AssistantInstructionSlot::email:
      return assistantEmailInstructions;
    case AssistantInstructionSlot::messaging:
      break;
  }
  return assistantMessagingInstructions;
}

void AppState::updateAssistantGlobalInstructions(std::string text) {
  updateAssistantInstructions(AssistantInstructionSlot::globalWriting, std::move(text));
}
void AppState::updateAssistantEmailInstructions(std::string text) {
  updateAssistantInstructions(AssistantInstructionSlot::email, std::move(text));
}
void AppState::updateAssistantMessagingInstructions(std::string text) {
  updateAssistantInstructions(AssistantInstructionSlot::messaging, std::move(text));
}

void AppState::updateAssistantInstructions(AssistantInstructionSlot slot, std::string text) {
  std::string cut(foundation::graphemePrefix(text, ask::kMaxAssistantInstructionCharacters));
  auto& published = assistantInstructions(slot);
  if (cut == published.get()) return;
  published = cut;
  defaults().setString(ask::slotInfo(slot).defaultsKey, cut);
  ask::UnsavedInstructionEdits(defaults()).markEdited(slot);
  scheduleAssistantInstructionSave(slot, std::move(cut));
}

void AppState::scheduleAssistantInstructionSave(AssistantInstructionSlot slot, std::string text) {
  if (const auto pending = assistantInstructionSaveTasks.find(slot);
      pending != assistantInstructionSaveTasks.end())
    pending->second.cancel();
  // The wait holds the app state weakly: a save still pending when it goes does nothing.
  auto task = runtime::spawn(main_, runAssistantInstructionSave(weak_from_this(), slot, std::move(text)));
  assistantInstructionSaveTasks.insert_or_assign(slot, task);
  track(task);
}

runtime::Task<> AppState::saveAssistantInstruction(AssistantInstructionSlot slot, std::string text) {
  auto client = account().tavrinCloudClient();
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  const auto& info = ask::slotInfo(slot);
  backend::TavrinAssistantInstructionUpsertRequest request{
      std::string(ask::kAssistantInstructionsContractVersion), info.scopeType, std::string(info.scopeKey),
      text};
  std::function<runtime::Task<>(std::string)> put = [client, request](std::string token) -> runtime::Task<> {
    auto call = client->putAssistantInstruction(request, std::move(token));
    co_await call;
  };
  auto save = performWithAuthRetry("assistant_instructions_save", true, put);
  co_await save;
  ask::UnsavedInstructionEdits(defaults()).saveSucceeded(slot, text, assistantInstructions(slot).get());
}

runtime::Task<backend::TavrinAssistantInstructionsResponse> AppState::fetchAssistantInstructions(
    std::string accessToken) {
  auto client = account().tavrinCloudClient();
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  auto fetch = client->getAssistantInstructions(std::move(accessToken));
  co_return co_await fetch;
}

runtime::Task<> AppState::loadAssistantInstructions(std::string reason) {
  auto loaded = std::make_shared<std::optional<backend::TavrinAssistantInstructionsResponse>>();
  std::exception_ptr failure;
  try {
    std::function<runtime::Task<>(std::string)> fetch = [this, loaded](std::string token) -> runtime::Task<> {
      auto call = fetchAssistantInstructions(std::move(token));
      *loaded = co_await call;
    };
    auto load = performWithAuthRetry("assistant_instructions_load_" + reason, true, fetch);
    co_await load;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logWarning("assistant.instructions.load_failed", "Failed to load Assistant instructions",
               kAssistantCategory, {{"trigger", reason}, {"error", describeInstructionError(failure)}});
    co_return;
  }
  const ask::UnsavedInstructionEdits unsaved(defaults());
  for (const auto slot : ask::kAssistantInstructionSlots) {
    auto decision =
        unsaved.onLoad(slot, ask::loadedInstructionText(**loaded, slot), assistantInstructions(slot).get());
    applyLoadedAssistantInstructions(decision.text, slot);
    if (decision.saveLocalText) scheduleAssistantInstructionSave(slot, std::move(decision.text));
  }
  logInfo("assistant.instructions.loaded", "Loaded Assistant instructions", kAssistantCategory,
          {{"trigger", reason}, {"instructionCount", std::to_string((*loaded)->instructions.size())}});
}

// Edits the signed-out account never received belong to it: they are neither saved later nor
// carried into the next account, whose load fills the emptied slots.
void AppState::discardUnsavedAssistantInstructions() {
  ask::UnsavedInstructionEdits unsaved(defaults());
  for (const auto slot : ask::kAssistantInstructionSlots) {
    if (const auto pending = assistantInstructionSaveTasks.find(slot);
        pending != assistantInstructionSaveTasks.end())
      pending->second.cancel();
    if (!unsaved.isEdited(slot)) continue;
    unsaved.discard(slot);
    applyLoadedAssistantInstructions({}, slot);
  }
  assistantInstructionSaveTasks.clear();
}

void AppState::applyLoadedAssistantInstructions(std::string text, AssistantInstructionSlot slot) {
  defaults().setString(ask::slotInfo(slot).defaultsKey, text);
  assistantInstructions(slot) = std::move(text);
}

}  // namespace tavrin::app
