#include "ui/testing/TextLayoutCount.h"

#include <QTextBlock>
#include <QTextLayout>

namespace {

std::size_t laidOutUnits = 0;
std::size_t madeLayouts = 0;
std::size_t destroyedLayouts = 0;

}  // namespace

// The linker's names for QTextLayout::endLayout (--wrap): ours, and Qt's own.
extern "C" void __real__ZN11QTextLayout9endLayoutEv(QTextLayout* layout);
extern "C" void __wrap__ZN11QTextLayout9endLayoutEv(QTextLayout* layout) {
  laidOutUnits += static_cast<std::size_t>(layout->text().size());
  __real__ZN11QTextLayout9endLayoutEv(layout);
}

// The same for its (complete object) constructors.
extern "C" void __real__ZN11QTextLayoutC1Ev(QTextLayout* layout);
extern "C" void __wrap__ZN11QTextLayoutC1Ev(QTextLayout* layout) {
  ++madeLayouts;
  __real__ZN11QTextLayoutC1Ev(layout);
}
extern "C" void __real__ZN11QTextLayoutC1ERK7QString(QTextLayout* layout, const QString& text);
extern "C" void __wrap__ZN11QTextLayoutC1ERK7QString(QTextLayout* layout, const QString& text) {
  ++madeLayouts;
  __real__ZN11QTextLayoutC1ERK7QString(layout, text);
}
extern "C" void __real__ZN11QTextLayoutC1ERK7QStringRK5QFontPK12QPaintDevice(QTextLayout* layout,
                                                                             const QString& text,
                                                                             const QFont& font,
                                                                             const QPaintDevice* device);
extern "C" void __wrap__ZN11QTextLayoutC1ERK7QStringRK5QFontPK12QPaintDevice(QTextLayout* layout,
                                                                             const QString& text,
                                                                             const QFont& font,
                                                                             const QPaintDevice* device) {
  ++madeLayouts;
  __real__ZN11QTextLayoutC1ERK7QStringRK5QFontPK12QPaintDevice(layout, text, font, device);
}
extern "C" void __real__ZN11QTextLayoutC1ERK10QTextBlock(QTextLayout* layout, const QTextBlock& block);
extern "C" void __wrap__ZN11QTextLayoutC1ERK10QTextBlock(QTextLayout* layout, const QTextBlock& block) {
  ++madeLayouts;
  __real__ZN11QTextLayoutC1ERK10QTextBlock(layout, block);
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

std::size_t textLayoutsLive() { return madeLayouts - destroyedLayouts; }

}  // namespace tavrin::ui::testing
