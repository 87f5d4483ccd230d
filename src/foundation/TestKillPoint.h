#pragma once
// Named moments of a recording's way to the history at which the end-to-end tests kill the
// process (the variable TAVRIN_TEST_KILL_AT names one), to show that a kill there loses no
// dictation and records none twice. Outside those tests the variable is unset and this does
// nothing. Any thread.

#include <string_view>

namespace tavrin::foundation {

// Ends the process with SIGKILL when TAVRIN_TEST_KILL_AT equals `moment`.
void killHereForTests(std::string_view moment) noexcept;

}  // namespace tavrin::foundation
