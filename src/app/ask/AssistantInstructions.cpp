// The three standing writing instructions of the assistant: the setters the editor calls,
// the debounced save of each slot to the backend and the load after a session was applied.
// A slot edited and not yet accepted by the backend keeps its text through a load, which
// saves it again instead of overwriting it.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/AssistantInstructions.h"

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

}  // namespace

AssistantInstructions::AssistantInstructions(runtime::RunLoop& main, foundation::UserDefaults& defaults,
                                             foundation::LogWriter log, AskAccount& account)
    : main_(main), defaults_(defaults), log_(std::move(log)), account_(account) {}

void AssistantInstructions::cancelTasks() {
  for (auto& [slot, task] : assistantInstructionSaveTasks_) task.cancel();
}

const runtime::Published<std::string>& AssistantInstructions::assistantInstructions(
    AssistantInstructionSlot slot) const {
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

runtime::Published<std::string>& AssistantInstructions::publishedText(AssistantInstructionSlot slot) {
  return const_cast<runtime::Published<std::string>&>(std::as_const(*this).assistantInstructions(slot));
}

void AssistantInstructions::hydrate() {
  for (const auto slot : ask::kAssistantInstructionSlots)
    publishedText(slot) = defaults_.string(defaultsKey(slot)).value_or("");
}

void AssistantInstructions::updateAssistantGlobalInstructions(std::string text) {
  updateAssistantInstructions(AssistantInstructionSlot::globalWriting, std::move(text));
}
void AssistantInstructions::updateAssistantEmailInstructions(std::string text) {
  updateAssistantInstructions(AssistantInstructionSlot::email, std::move(text));
}
void AssistantInstructions::updateAssistantMessagingInstructions(std::string text) {
  updateAssistantInstructions(AssistantInstructionSlot::messaging, std::move(text));
}

void AssistantInstructions::updateAssistantInstructions(AssistantInstructionSlot slot, std::string text) {
  std::string cut(foundation::graphemePrefix(text, ask::kMaxAssistantInstructionCharacters));
  auto& published = publishedText(slot);
  if (cut == published.get()) return;
  published = cut;
  defaults_.setString(ask::slotInfo(slot).defaultsKey, cut);
  ask::UnsavedInstructionEdits(defaults_).markEdited(slot);
  scheduleAssistantInstructionSave(slot, std::move(cut));
}

void AssistantInstructions::scheduleAssistantInstructionSave(AssistantInstructionSlot slot,
                                                             std::string text) {
  if (const auto pending = assistantInstructionSaveTasks_.find(slot);
      pending != assistantInstructionSaveTasks_.end())
    pending->second.cancel();
  // The wait holds this weakly: a save still pending when its owner goes does nothing.
  auto save = [](std::weak_ptr<AssistantInstructions> weak, AssistantInstructionSlot slot,
                 std::string text) -> runtime::Task<> {
    try {
      co_await runtime::sleep(kAssistantInstructionSaveDelay);
    } catch (const runtime::CancellationError&) {
      co_return;
    }
    const auto self = weak.lock();
    if (runtime::isCancelled() || !self) co_return;
    std::exception_ptr failure;
    try {
      auto put = self->saveAssistantInstruction(slot, text);
      co_await put;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return;
    self->log_(
        kAssistantCategory, foundation::DiagnosticLog::Level::warning, "assistant.instructions.save_failed",
        "Failed to save Assistant instructions",
        {{"scope", std::string(ask::slotInfo(slot).logScope)}, {"error", describeInstructionError(failure)}});
  };
  assistantInstructionSaveTasks_.insert_or_assign(slot,
                                                  runtime::spawn(main_, save(self_, slot, std::move(text))));
}

runtime::Task<> AssistantInstructions::saveAssistantInstruction(AssistantInstructionSlot slot,
                                                                std::string text) {
  auto client = account_.tavrinCloudClient();
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  const auto& info = ask::slotInfo(slot);
  backend::TavrinAssistantInstructionUpsertRequest request{
      std::string(ask::kAssistantInstructionsContractVersion), info.scopeType, std::string(info.scopeKey),
      text};
  std::function<runtime::Task<>(std::string)> put = [client, request](std::string token) -> runtime::Task<> {
    auto call = client->putAssistantInstruction(request, std::move(token));
    co_await call;
  };
  auto save = performWithAuthRetry(account_, "assistant_instructions_save", true, put);
  co_await save;
  ask::UnsavedInstructionEdits(defaults_).saveSucceeded(slot, text, assistantInstructions(slot).get());
}

runtime::Task<backend::TavrinAssistantInstructionsResponse> AssistantInstructions::fetchAssistantInstructions(
    std::string accessToken) {
  auto client = account_.tavrinCloudClient();
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  auto fetch = client->getAssistantInstructions(std::move(accessToken));
  co_return co_await fetch;
}

runtime::Task<> AssistantInstructions::loadAssistantInstructions(std::string reason) {
  auto loaded = std::make_shared<std::optional<backend::TavrinAssistantInstructionsResponse>>();
  std::exception_ptr failure;
  try {
    std::function<runtime::Task<>(std::string)> fetch = [this, loaded](std::string token) -> runtime::Task<> {
      auto call = fetchAssistantInstructions(std::move(token));
      *loaded = co_await call;
    };
    auto load = performWithAuthRetry(account_, "assistant_instructions_load_" + reason, true, fetch);
    co_await load;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log_(kAssistantCategory, foundation::DiagnosticLog::Level::warning, "assistant.instructions.load_failed",
         "Failed to load Assistant instructions",
         {{"trigger", reason}, {"error", describeInstructionError(failure)}});
    co_return;
  }
  const ask::UnsavedInstructionEdits unsaved(defaults_);
  for (const auto slot : ask::kAssistantInstructionSlots) {
    auto decision =
        unsaved.onLoad(slot, ask::loadedInstructionText(**loaded, slot), assistantInstructions(slot).get());
    applyLoadedAssistantInstructions(decision.text, slot);
    if (decision.saveLocalText) scheduleAssistantInstructionSave(slot, std::move(decision.text));
  }
  log_(kAssistantCategory, foundation::DiagnosticLog::Level::info, "assistant.instructions.loaded",
       "Loaded Assistant instructions",
       {{"trigger", reason}, {"instructionCount", std::to_string((*loaded)->instructions.size())}});
}

// Edits the signed-out account never received belong to it: they are neither saved later nor
// carried into the next account, whose load fills the emptied slots.
void AssistantInstructions::discardUnsavedAssistantInstructions() {
  ask::UnsavedInstructionEdits unsaved(defaults_);
  for (const auto slot : ask::kAssistantInstructionSlots) {
    if (const auto pending = assistantInstructionSaveTasks_.find(slot);
        pending != assistantInstructionSaveTasks_.end())
      pending->second.cancel();
    if (!unsaved.isEdited(slot)) continue;
    unsaved.discard(slot);
    applyLoadedAssistantInstructions({}, slot);
  }
  assistantInstructionSaveTasks_.clear();
}

void AssistantInstructions::applyLoadedAssistantInstructions(std::string text,
                                                             AssistantInstructionSlot slot) {
  defaults_.setString(ask::slotInfo(slot).defaultsKey, text);
  publishedText(slot) = std::move(text);
}

}  // namespace tavrin::app
