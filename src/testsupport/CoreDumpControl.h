#pragma once
// The control for tests that show a guard keeps a crash from writing a core file: where the
// machine writes none anyway (core files switched off, a collector that drops them, a hard
// limit of nothing), such a test would pass without the guard, so it skips and says why.
// Blocking; call from the test's thread.

#include <filesystem>
#include <string>

namespace tavrin::testsupport {

// Raises this process's core size limit as far as it goes: to no limit where the process may
// lift the hard limit, else to the hard limit. Async-signal-safe, for a forked child.
void allowCoreFilesAsFarAsPossible();

// Runs a control child as the tests' own crashing processes run, without the guard: with
// allowCoreFilesAsFarAsPossible(), in `folder`, ended by SIGQUIT (whose default is a core
// dump). Empty when it dumped core; else why the machine writes none. The control's core file
// in `folder` is removed.
std::string whyThisMachineWritesNoCoreFiles(const std::filesystem::path& folder);

}  // namespace tavrin::testsupport
