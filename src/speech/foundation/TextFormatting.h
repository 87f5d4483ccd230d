#pragma once
// Number texts in the forms the package's log lines and messages use. Any thread.

#include <string>

namespace vocalframe::foundation {

// The shortest text that reads back as the same double, with ".0" after whole
// numbers: 48000.0, 0.3333333333333333, 1e-05.
std::string swiftDouble(double value);
// The same for a float: the shortest text that reads back as the same float (2.5, 4.0, 0.1).
std::string swiftFloat(float value);

// printf-style fixed decimals, for example fixedDecimals(1.0, 1) == "1.0".
std::string fixedDecimals(double value, int decimals);

}  // namespace vocalframe::foundation
