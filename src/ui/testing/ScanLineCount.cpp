#include "ui/testing/ScanLineCount.h"

#include <QImage>

namespace {

std::size_t rowsRead = 0;

}  // namespace

// The linker's names for QImage::constScanLine (--wrap): ours, and Qt's own.
extern "C" const uchar* __real__ZNK6QImage13constScanLineEi(const QImage* image, int row);
extern "C" const uchar* __wrap__ZNK6QImage13constScanLineEi(const QImage* image, int row) {
  ++rowsRead;
  return __real__ZNK6QImage13constScanLineEi(image, row);
}

namespace tavrin::ui::testing {

std::size_t scanLinesRead() { return rowsRead; }

}  // namespace tavrin::ui::testing
