#include "platform/atspi/AccessibleTextExtents.h"

#include <unicode/ubidi.h>

#include <QString>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin::platform {
namespace {

struct BidiDeleter {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// The characters of [start, end) in the leftmost and the rightmost run of one direction that the
// range touches, on a line laid out in the base direction `level` (0 left to right, 1 right to
// left): the two at each end of the range's part of those runs. Within a run the characters'
// rectangles follow each other across the screen, but a caret position where two runs meet has two
// places, so the character there may be drawn at the next run's edge. None when the text cannot be
// laid out.
std::vector<int> outermostCharacters(const QString& line, UBiDiLevel level, int start, int end) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, BidiDeleter> bidi(ubidi_open());
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.utf16()), static_cast<int32_t>(line.size()),
                level, nullptr, &status);
  const int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status)) return {};
  std::vector<std::pair<int, int>> touched;  // the range's part of each run it touches, left to right
  for (int32_t run = 0; run < runs; ++run) {
    int32_t runStart = 0;
    int32_t runLength = 0;
    ubidi_getVisualRun(bidi.get(), run, &runStart, &runLength);
    const int from = std::max(start, static_cast<int>(runStart));
    const int to = std::min(end, static_cast<int>(runStart + runLength));
    if (from < to) touched.emplace_back(from, to);
  }
  std::vector<int> outermost;
  if (touched.empty()) return outermost;
  for (const auto& [from, to] : {touched.front(), touched.back()})
    for (const int offset : {from, from + 1, to - 2, to - 1})
      if (offset >= from && offset < to) outermost.push_back(offset);
  return outermost;
}

}  // namespace

QRect accessibleRangeExtents(QAccessibleTextInterface& text, bool multiLine, int start, int end) {
  const QString shown = text.text(0, text.characterCount());
  end = std::min(end, static_cast<int>(shown.size()));
  QRect extents;
  if (start >= end) return extents;
  if (multiLine) {
    for (int offset = start; offset < end; ++offset) extents |= text.characterRect(offset);
    return extents;
  }
  for (const UBiDiLevel level : {UBiDiLevel{0}, UBiDiLevel{1}})
    for (const int offset : outermostCharacters(shown, level, start, end))
      extents |= text.characterRect(offset);
  return extents;
}

}  // namespace tavrin::platform
