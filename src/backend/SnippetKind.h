#pragma once
// What a snippet does: rewrite the selection or insert its text. Defined here, at the
// wire level, because the synchronisation records carry it and the snippet library
// (which builds on this area) uses the same enumeration. Plain value, any thread.

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class SnippetKind { rewrite, insert };

TAVRIN_JSON_ENUM_WIRE(SnippetKind, (rewrite, "rewrite"), (insert, "insert"))

}  // namespace tavrin::backend
