#pragma once
// The Text calls the app answers itself for every element with a text, in front of Qt 6.4's
// bridge: the piece of text at, before or after an offset by any boundary or granularity, a
// character's rectangle, the character at a point, a range's extents, and a selection; and every
// element's rectangle and position. Qt's own answers look for the word or sentence at a one-line
// field's end for ever, find no words in Chinese or Japanese, give a multi-line element's line
// after the first as the first, place every paragraph of a plain text editor over its first,
// count its scrolled lines as pixels and find no character at any point of it, place a one-line
// field's characters as if it drew its text unaligned and unscrolled from its corner and none at
// its end, give a rectangle relative to a parent from another origin than the parent's, and unite
// a range's characters at a cost that grows with the square of the text's length; these come
// from the element's text, the lines it laid the text out in and where it draws them, with linear
// work. A selection that does not exist is an empty one, as Qt's elements answer it. Main thread.

#include <QList>
#include <QVariant>
#include <optional>
#include <string_view>

#include "platform/atspi/AtspiArgumentCheck.h"

class QAccessibleInterface;

namespace tavrin::platform {

// The answer's arguments to `method` of `interface` with the checked `values`; none for a call
// left to the bridge.
std::optional<QList<QVariant>> answerAtspiTextCall(QAccessibleInterface* element, std::string_view interface,
                                                   std::string_view method,
                                                   const AtspiArgumentValues& values);

}  // namespace tavrin::platform
