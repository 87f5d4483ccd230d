#include "app/library/UnsavedChanges.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "library/CustomVocabulary.h"
#include "library/SnippetStore.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::app {
namespace {

constexpr runtime::Duration kUnsavedChangesRetryInterval = std::chrono::seconds(30);

// "a", "a and b", "a, b and c"; the first letter a capital.
std::string listedAsASentenceStart(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The settings' keys as the user knows their stores; the privacy choice by name only when
// `contentRetentionChosen` (the user made it), and then `contentRetention` is set.
std::vector<std::string> unsavedSettingsNamed(const std::vector<std::string>& keys,
                                              bool contentRetentionChosen, bool& contentRetention) {
  using library::CustomVocabulary;
  bool dictionary = false;
  bool snippets = false;
  bool others = false;
  for (const auto& key : keys) {
    if (key == CustomVocabulary::kEntriesKey || key == CustomVocabulary::kTermsKey ||
        key == CustomVocabulary::kLegacyTermsKey) {
      dictionary = true;
    } else if (key == library::SnippetStore::defaultStorageKey) {
      snippets = true;
    } else if (key == library::TranscriptionHistory::kSaveRecentContentKey && contentRetentionChosen) {
      contentRetention = true;
    } else {
      others = true;
    }
  }
  std::vector<std::string> named;
  if (dictionary) named.emplace_back("your dictionary");
  if (snippets) named.emplace_back("your snippets");
  if (contentRetention) named.emplace_back("your choice about recent content");
  if (others || named.empty()) named.emplace_back("your settings");
  return named;
}

}  // namespace

UnsavedChanges::UnsavedChanges(Services services)
    : notice(services.main, std::nullopt),
      main_(services.main),
      settings_(services.settings),
      history_(services.history),
      log_(std::move(services.log)),
      showOnPill_(std::move(services.showOnPill)) {}

UnsavedChanges::~UnsavedChanges() {
  if (retryTimer_) retryTimer_->invalidate();
}

void UnsavedChanges::start() {
  const std::weak_ptr<UnsavedChanges> weak = weak_from_this();
  subscriptions_.push_back(history_.subscribeToSaveFailure([weak](const auto&, const auto&) {
    if (auto self = weak.lock()) self->refresh();
  }));
  // The settings are written on a background queue: its outcome comes from there.
  subscriptions_.push_back(settings_.subscribeToUnsavedWriteFailure([weak] {
    if (auto self = weak.lock()) self->refreshLater();
  }));
  // A change while writes fail adds to what is owed (the privacy choice among them).
  settingsChanges_ = settings_.observe([weak](const std::string& key) {
    auto self = weak.lock();
    if (!self) return;
    if (key == library::TranscriptionHistory::kSaveRecentContentKey) self->contentRetentionChosen_ = true;
    self->refreshLater();
  });
  refreshLater();
}

void UnsavedChanges::refreshLater() {
  main_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refresh();
  });
}

std::optional<UnsavedChanges::Owed> UnsavedChanges::owed() {
  const auto settingsFailure = settings_.unsavedWriteFailure();
  const auto historyFailure = history_.unsavedWriteFailure();
  if (!settingsFailure && !historyFailure) return std::nullopt;
  Owed owed{.failure = settingsFailure ? *settingsFailure : *historyFailure,
            .folder = settingsFailure ? UnwritableFolder::settings : UnwritableFolder::data};
  const auto takeBack = [&owed](const std::optional<foundation::KeptChangesFile>& kept) {
    if (kept && kept->clearedByLogout) owed.takenBackVolatile = kept;
  };
  if (settingsFailure) {
    bool contentRetention = false;
    // The app never keeps no recent content by itself: that is always the user's choice.
    const bool chosen = contentRetentionChosen_ ||
                        !settings_.boolean(library::TranscriptionHistory::kSaveRecentContentKey, true);
    owed.what = unsavedSettingsNamed(settings_.unsavedKeys(), chosen, contentRetention);
    if (contentRetention)
      owed.unsavedContentRetention =
          settings_.boolean(library::TranscriptionHistory::kSaveRecentContentKey, true);
    takeBack(settings_.changesTakenBack());
  }
  if (historyFailure) {
    owed.what.emplace_back("the history");
    takeBack(history_.changesTakenBack());
    owed.deletesKeptVolatile = history_.deletesKeptOnlyInRuntimeFolder();
  }
  return owed;
}

void UnsavedChanges::refresh() {
  const auto now = owed();
  if (!now) {
    if (retryTimer_) retryTimer_->invalidate();
    retryTimer_.reset();
    toldOnPill_ = false;
    if (notice.get()) notice = std::nullopt;
    return;
  }
  const std::string what = listedAsASentenceStart(now->what);
  const std::string remedy = foundation::writeFailureRemedy(now->failure);
  const bool full = now->failure.cause == foundation::WriteFailureCause::noSpace;
  std::string lostByLogout;
  if (now->takenBackVolatile)
    lostByLogout = " Changes Tavrin kept in " + now->takenBackVolatile->file.parent_path().string() +
                   " when it last quit are back in this run but not on the disk: a logout or restart "
                   "clears that folder, so they are lost if you log out before they are saved.";
  if (const auto& deletes = now->deletesKeptVolatile)
    lostByLogout += " Until Tavrin can write to " + deletes->dataFolder.string() + ", the deletion of " +
                    std::to_string(deletes->count) + " history record(s) is kept only in " +
                    deletes->folder.string() +
                    ": a logout or restart clears that folder and loses the deletion, so the deleted "
                    "records come back.";
  std::string text = what +
                     " could not be saved: " + (full ? "the disk is full. " : "the folder is read-only. ") +
                     remedy + " Tavrin tries again every half minute and when it quits.";
  if (now->unsavedContentRetention)
    text += *now->unsavedContentRetention
                ? " As you chose, Tavrin keeps recent content on this computer in this run, though the "
                  "choice is not saved yet."
                : " As you chose, Tavrin keeps no recent content on this computer in this run, though the "
                  "choice is not saved yet.";
  text += lostByLogout;
  if (notice.get() != text) notice = text;
  if (!std::exchange(toldOnPill_, true)) {
    log_.warning(
        "unsaved_changes.shown", "Told the user that changes could not be saved", "app",
        {{"what", what}, {"folder", now->failure.folder.string()}, {"full", full ? "true" : "false"}});
    if (showOnPill_)
      showOnPill_(now->failure.cause, now->folder, what + " could not be saved. " + remedy + lostByLogout);
  }
  if (!retryTimer_)
    retryTimer_ =
        main_.scheduleRepeating(kUnsavedChangesRetryInterval, [weak = weak_from_this()](runtime::Timer&) {
          if (auto self = weak.lock()) self->retryNow();
        });
}

void UnsavedChanges::retryNow() {
  settings_.flush();
  if (history_.saveFailure()) history_.save();
  refresh();
}

void UnsavedChanges::teardown() {
  if (retryTimer_) retryTimer_->invalidate();
  retryTimer_.reset();
  subscriptions_.clear();
  settingsChanges_.cancel();
  if (!settings_.flush()) settings_.keepUnsavedChanges();
  if (history_.saveFailure() && !history_.save()) history_.keepUnsavedChanges();
}

}  // namespace tavrin::app
