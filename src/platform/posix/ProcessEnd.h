#pragma once
// The last step of the app's quit, once its own work is done: the process ends at once, with
// no exit handler and no static destructor run, so no thread still working meets the objects
// and libraries torn down under it. Any thread.

namespace tavrin::foundation::posix {

// Flushes the standard streams and ends the process with `status`.
[[noreturn]] void endProcessNow(int status);

}  // namespace tavrin::foundation::posix
