#pragma once
// The kind of application a dictation lands in, which shapes how its text is
// formatted (terse for a terminal, paragraphs for e-mail, ...). Plain value; any thread.

#include <optional>
#include <string_view>

#include "foundation/JsonEnum.h"

namespace tavrin::cleanup {

enum class AppCategory { canvas, email, chatPersonal, chatWork, code, terminal, notes, docs, browser, other };

TAVRIN_JSON_ENUM(AppCategory, canvas, email, chatPersonal, chatWork, code, terminal, notes, docs, browser,
                 other)

// The name logs, history entries and wire records carry; construction from a raw
// value (foundation::fromWireValue) accepts exactly the ten, case-sensitively.
inline std::string_view rawValue(AppCategory category) { return foundation::wireValue(category); }
// The short label the formatting prompt names the application kind by.
std::string_view promptLabel(AppCategory category);

}  // namespace tavrin::cleanup
