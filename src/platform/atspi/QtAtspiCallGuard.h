#pragma once
// Qt 6.4's AT-SPI bridge reads a call's arguments by position without looking whether they
// are there, and uses a table's cells without asking whether the table has them, so one
// malformed call from any process of the session ended the app. Installed once at start-up,
// the guard stands in front of the bridge on the accessibility bus: a call reaches the bridge
// only when its arguments match the AT-SPI signature of its method (AtspiInterface), its
// element offers the interface and the cells it names exist; any other gets an error answer.
// Main thread.

namespace tavrin::platform {

void guardAtspiCalls();

}  // namespace tavrin::platform
