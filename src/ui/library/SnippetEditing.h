#pragma once
// What the snippets page and its editor show and do, without Qt: the rows of the page, the
// editor's draft, and the dashboard's editing session (the draft, whether a save was
// attempted, the message to show, save and cancel). Main executor only.

#include <optional>
#include <string>
#include <vector>

#include "foundation/RandomSource.h"
#include "foundation/Uuid.h"
#include "library/SnippetStore.h"
#include "runtime/Clock.h"

namespace tavrin::ui::library {

struct SnippetSummaryRowModel {
  tavrin::library::Snippet snippet;
  std::string displayTrigger;
  std::string displayContent;
  std::optional<std::string> validationMessage;
};

// The trimmed trigger, or "Untitled snippet".
std::string snippetDisplayTrigger(const tavrin::library::Snippet& snippet);
// The trimmed content, or "No text".
std::string snippetDisplayContent(const tavrin::library::Snippet& snippet);
// One row per stored snippet, in list order.
std::vector<SnippetSummaryRowModel> snippetSummaryRows(const tavrin::library::SnippetStore& store);

struct SnippetEditorDraft {
  enum class Mode { create, edit };
  Mode mode = Mode::create;
  foundation::Uuid snippetID;
  std::string triggerPhrase;
  bool aliasesEnabled = false;
  std::string aliasesText;
  std::string content;
  bool operator==(const SnippetEditorDraft&) const = default;

  static SnippetEditorDraft makeNew(foundation::Uuid id);
  // The draft of a stored snippet: aliases joined with ", ", switched on when there are any.
  static SnippetEditorDraft of(const tavrin::library::Snippet& snippet);
  // The snippet this draft would save: aliases parsed only while switched on.
  tavrin::library::Snippet snippet(runtime::WallTime now) const;
};

// The dashboard's snippet edit: at most one open draft.
class SnippetEditorSession {
 public:
  SnippetEditorSession(tavrin::library::SnippetStore& store, const runtime::Clock& clock,
                       foundation::RandomSource& random)
      : store_(store), clock_(clock), random_(random) {}

  const std::optional<SnippetEditorDraft>& draft() const { return draft_; }
  SnippetEditorDraft* mutableDraft() { return draft_ ? &*draft_ : nullptr; }
  bool hasAttemptedSave() const { return hasAttemptedSave_; }

  void beginNew();
  void beginEditing(const tavrin::library::Snippet& snippet);
  // None until a save was attempted; then the store's message for the current draft.
  std::optional<std::string> visibleValidationMessage() const;
  // True when the draft was saved and closed.
  bool save();
  void cancel();

 private:
  tavrin::library::SnippetStore& store_;
  const runtime::Clock& clock_;
  foundation::RandomSource& random_;
  std::optional<SnippetEditorDraft> draft_;
  bool hasAttemptedSave_ = false;
};

}  // namespace tavrin::ui::library
