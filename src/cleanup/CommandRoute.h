#pragma once
// How a command-mode utterance is routed: rewrite the selected text by the spoken
// instruction, or insert a snippet. Stored in history entries as its raw value.
// Plain value; any thread.

#include <optional>
#include <string_view>

namespace tavrin::cleanup {

enum class CommandRoute { rewriteSelection, snippetInsert };

std::string_view rawValue(CommandRoute route);  // "rewrite_selection", "snippet_insert"
// Any other string names no route.
std::optional<CommandRoute> commandRouteFromRawValue(std::string_view raw);

}  // namespace tavrin::cleanup
