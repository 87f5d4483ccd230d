#pragma once
// Keeps the process's memory out of core files. The app holds provider keys, account tokens
// and what the user dictated in ordinary memory; a crash must not write them to disk. Call
// once, first thing in main: the children the app starts get their own rule at exec.

namespace tavrin::foundation::posix {

// Marks the process undumpable (no core file, and no other process of the user may trace
// it or read its memory) and sets its core size limits to nothing, which a crash collector
// reached through a pipe also honours. Async-signal-safe. False when either was refused.
bool keepMemoryOutOfCoreDumps();

}  // namespace tavrin::foundation::posix
