#pragma once
// A spoken snippet: a trigger phrase (and optional alias phrases) that the user says to
// get saved text inserted in place of the phrase. Plain value; any thread.

#include <string>
#include <vector>

#include "backend/SnippetKind.h"
#include "foundation/Uuid.h"
#include "runtime/Clock.h"

namespace tavrin::library {

struct Snippet {
  using Kind = backend::SnippetKind;

  foundation::Uuid id;
  // As the user typed it; phrases are compared in their normal form.
  std::string triggerPhrase;
  std::vector<std::string> aliases;
  // Every saved or loaded snippet is `insert`; no operation depends on it.
  Kind kind = Kind::insert;
  // Inserted verbatim, line breaks included.
  std::string content;
  runtime::WallTime updatedAt;

  bool operator==(const Snippet&) const = default;
};

}  // namespace tavrin::library
