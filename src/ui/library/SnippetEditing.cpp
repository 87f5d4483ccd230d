#include "ui/library/SnippetEditing.h"

#include "foundation/UnicodeText.h"

namespace tavrin::ui::library {

std::string snippetDisplayTrigger(const tavrin::library::Snippet& snippet) {
  const auto text = foundation::trimmed(snippet.triggerPhrase);
  return text.empty() ? std::string("Untitled snippet") : std::string(text);
}

std::string snippetDisplayContent(const tavrin::library::Snippet& snippet) {
  const auto text = foundation::trimmed(snippet.content);
  return text.empty() ? std::string("No text") : std::string(text);
}

std::vector<SnippetSummaryRowModel> snippetSummaryRows(const tavrin::library::SnippetStore& store) {
  std::vector<SnippetSummaryRowModel> rows;
  for (auto& snippet : store.snippets()) {
    auto message = store.rowValidationMessage(snippet.id);
    auto trigger = snippetDisplayTrigger(snippet);
    auto content = snippetDisplayContent(snippet);
    rows.push_back({std::move(snippet), std::move(trigger), std::move(content), std::move(message)});
  }
  return rows;
}

SnippetEditorDraft SnippetEditorDraft::makeNew(foundation::Uuid id) {
  SnippetEditorDraft draft;
  draft.snippetID = id;
  return draft;
}

SnippetEditorDraft SnippetEditorDraft::of(const tavrin::library::Snippet& snippet) {
  SnippetEditorDraft draft{Mode::edit, snippet.id,     snippet.triggerPhrase, !snippet.aliases.empty(),
                           {},         snippet.content};
  for (const auto& alias : snippet.aliases) {
    if (!draft.aliasesText.empty()) draft.aliasesText += ", ";
    draft.aliasesText += alias;
  }
  return draft;
}

tavrin::library::Snippet SnippetEditorDraft::snippet(runtime::WallTime now) const {
  tavrin::library::Snippet result;
  result.id = snippetID;
  result.triggerPhrase = triggerPhrase;
  if (aliasesEnabled) result.aliases = tavrin::library::SnippetStore::parseAliases(aliasesText);
  result.kind = tavrin::library::Snippet::Kind::insert;
  result.content = content;
  result.updatedAt = now;
  return result;
}

void SnippetEditorSession::beginNew() {
  draft_ = SnippetEditorDraft::makeNew(foundation::Uuid::random(random_));
  hasAttemptedSave_ = false;
}

void SnippetEditorSession::beginEditing(const tavrin::library::Snippet& snippet) {
  draft_ = SnippetEditorDraft::of(snippet);
  hasAttemptedSave_ = false;
}

std::optional<std::string> SnippetEditorSession::visibleValidationMessage() const {
  if (!hasAttemptedSave_ || !draft_) return std::nullopt;
  return store_.validationMessageForSaving(draft_->snippet(clock_.now()));
}

bool SnippetEditorSession::save() {
  if (!draft_) return false;
  if (store_.validationMessageForSaving(draft_->snippet(clock_.now()))) {
    hasAttemptedSave_ = true;
    return false;
  }
  store_.upsert(draft_->snippet(clock_.now()));
  cancel();
  return true;
}

void SnippetEditorSession::cancel() {
  hasAttemptedSave_ = false;
  draft_.reset();
}

}  // namespace tavrin::ui::library
