#pragma once
// The UTF-16 units handed to text layouts, counted at the layout engine's door, and the layouts
// made and let go: the ui test binary is linked with QTextLayout::endLayout, its constructors and
// its destructor wrapped (src/ui/CMakeLists.txt), so every layout the views make, lay out or let
// go is counted, whatever they count themselves. Main thread.

#include <cstddef>

namespace tavrin::ui::testing {

// Units of the texts of all layouts ended so far.
std::size_t textLayoutUnits();
// Layouts destroyed so far.
std::size_t textLayoutsDestroyed();
// Layouts made and not destroyed yet.
std::size_t textLayoutsLive();

}  // namespace tavrin::ui::testing
