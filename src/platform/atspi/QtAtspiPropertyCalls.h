#pragma once
// Qt 6.4's AT-SPI bridge reads a property call's second argument without looking whether it
// is there. A "GetAll", which accessibility tools send and which has one argument, so read
// memory past the call's arguments and ended the app. Installed once at start-up, the guard
// pads such calls with empty arguments before the bridge reads them: it then answers them
// as an unknown method, and the app lives on. Main thread.

namespace tavrin::platform {

void guardAtspiPropertyCalls();

}  // namespace tavrin::platform
