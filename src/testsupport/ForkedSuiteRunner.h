#pragma once
// Runs the tests of one suite each in a child forked from this process, so that a test still
// has a process of its own (its own sandbox, globals, leak check and crash) without paying
// for a fresh start of a large sanitizer binary: the relocations, the sanitizer's set-up and
// the static constructors are paid once per suite. Called from the test binaries' main()
// before any test ran and while the process has one thread.

#include <chrono>
#include <optional>
#include <string>

namespace tavrin::testsupport {

struct ForkedSuiteRun {
  std::string suite;             // the full suite name, as --gtest_list_tests prints it
  std::chrono::seconds perTest;  // a test still running after this is ended and reported
};

// The run that the arguments left after InitGoogleTest ask for
// ("--tavrin_suite=<name>", optionally "--tavrin_test_timeout=<seconds>"), if any.
std::optional<ForkedSuiteRun> forkedSuiteRunFromArguments(int argc, char** argv);

// Runs every enabled test of the suite in its own child and reports each one that failed,
// crashed or ran out of time by name. Returns the process's exit status: 0 when all passed.
int runSuiteInForkedChildren(const ForkedSuiteRun& run);

}  // namespace tavrin::testsupport
