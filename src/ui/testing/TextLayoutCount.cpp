#include "ui/testing/TextLayoutCount.h"

#include <QTextLayout>

namespace {

std::size_t laidOutUnits = 0;

}  // namespace

// The linker's names for QTextLayout::endLayout (--wrap): ours, and Qt's own.
extern "C" void __real__ZN11QTextLayout9endLayoutEv(QTextLayout* layout);
extern "C" void __wrap__ZN11QTextLayout9endLayoutEv(QTextLayout* layout) {
  laidOutUnits += static_cast<std::size_t>(layout->text().size());
  __real__ZN11QTextLayout9endLayoutEv(layout);
}

namespace tavrin::ui::testing {

std::size_t textLayoutUnits() { return laidOutUnits; }

}  // namespace tavrin::ui::testing
