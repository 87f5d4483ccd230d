#include "ui/testing/TextLayoutCount.h"

#include <QTextLayout>

namespace {

std::size_t laidOutUnits = 0;
std::size_t destroyedLayouts = 0;

}  // namespace

// The linker's names for QTextLayout::endLayout (--wrap): ours, and Qt's own.
extern "C" void __real__ZN11QTextLayout9endLayoutEv(QTextLayout* layout);
extern "C" void __wrap__ZN11QTextLayout9endLayoutEv(QTextLayout* layout) {
  laidOutUnits += static_cast<std::size_t>(layout->text().size());
  __real__ZN11QTextLayout9endLayoutEv(layout);
}

// The same for its (complete object) destructor.
extern "C" void __real__ZN11QTextLayoutD1Ev(QTextLayout* layout);
extern "C" void __wrap__ZN11QTextLayoutD1Ev(QTextLayout* layout) {
  ++destroyedLayouts;
  __real__ZN11QTextLayoutD1Ev(layout);
}

namespace tavrin::ui::testing {

std::size_t textLayoutUnits() { return laidOutUnits; }

std::size_t textLayoutsDestroyed() { return destroyedLayouts; }

}  // namespace tavrin::ui::testing
