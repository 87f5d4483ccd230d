#pragma once
// The image rows read through QImage::constScanLine, counted at Qt's door: the ui test binary
// is linked with it wrapped (src/ui/CMakeLists.txt), so every row our code reads pixel by
// pixel (the pill's outline, for one) is counted, whatever the code counts itself. Main thread.

#include <cstddef>

namespace tavrin::ui::testing {

// Rows read so far.
std::size_t scanLinesRead();

}  // namespace tavrin::ui::testing
