#pragma once
// How a command-mode utterance is routed: rewrite the selected text by the spoken
// instruction, or insert a snippet. Encoded as its raw value (also in history
// entries); any other text fails to decode. Plain value; any thread.

#include <string_view>

#include "foundation/JsonEnum.h"

namespace tavrin::cleanup {

enum class CommandRoute { rewriteSelection, snippetInsert };

TAVRIN_JSON_ENUM_WIRE(CommandRoute, (rewriteSelection, "rewrite_selection"),
                      (snippetInsert, "snippet_insert"))

inline std::string_view rawValue(CommandRoute route) { return foundation::wireValue(route); }

}  // namespace tavrin::cleanup
