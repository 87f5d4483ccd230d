#pragma once
// Qt 6.4's AT-SPI bridge reads a call's arguments by position without looking whether they
// are there, and trusts their values: an index past a list's end reads past it, and a "to the
// end" offset makes it work through every position up to 2^31. Installed once at start-up, the
// guard stands in front of the bridge on the accessibility bus: a call reaches the bridge only
// when its arguments match the AT-SPI signature of its method (AtspiInterface), its element
// offers the interface, and each argument's value fits what the element holds at that moment
// (AtspiArgumentCheck), text offsets and lengths clamped to the text. The text calls whose answer
// Qt's elements can work on for ever are answered by the guard itself (QtAtspiTextAnswers); a
// method the bridge does not answer, and any other call, gets an error answer. Main thread.

namespace tavrin::platform {

void guardAtspiCalls();

}  // namespace tavrin::platform
