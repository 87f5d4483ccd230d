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
using Bidi = std::unique_ptr<UBiDi, BidiDeleter>;

// The characters of [start, end) in the leftmost and the rightmost run of one direction that the
// range touches on a laid-out line, offsets from the line's start: the two at each end of the
// range's part of those runs. Within a run the characters' rectangles follow each other across the
// screen, but a caret position where two runs meet has two places, so the character there may be
// drawn at the next run's edge.
std::vector<int> outermostCharacters(UBiDi* line, int start, int end) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t runs = ubidi_countRuns(line, &status);
  if (U_FAILURE(status)) return {};
  std::vector<std::pair<int, int>> touched;  // the range's part of each run it touches, left to right
  for (int32_t run = 0; run < runs; ++run) {
    int32_t runStart = 0;
    int32_t runLength = 0;
    ubidi_getVisualRun(line, run, &runStart, &runLength);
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

// The runs of one direction of `text` in the base direction `level` (0 left to right, 1 right to
// left), each paragraph resolved on its own; none when the text cannot be laid out.
Bidi runsOf(QStringView text, UBiDiLevel level) {
  UErrorCode status = U_ZERO_ERROR;
  Bidi bidi(ubidi_open());
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()),
                level, nullptr, &status);
  return U_SUCCESS(status) ? std::move(bidi) : nullptr;
}

// The runs of the line [lineStart, lineEnd) of the text whose runs are `paragraphs`, as its
// paragraph lays them out; for a line not within one paragraph (a one-line element shows a text
// holding paragraph separators on its one line), as its own text lays them out. None when it
// cannot be laid out.
Bidi lineRunsOf(UBiDi* paragraphs, QStringView text, int lineStart, int lineEnd, UBiDiLevel level) {
  UErrorCode status = U_ZERO_ERROR;
  Bidi line(ubidi_open());
  ubidi_setLine(paragraphs, lineStart, lineEnd, line.get(), &status);
  return U_SUCCESS(status) ? std::move(line) : runsOf(text.sliced(lineStart, lineEnd - lineStart), level);
}

}  // namespace

QRect accessibleRangeExtents(const QString& shown, std::optional<std::span<const int>> lineStarts, int start,
                             int end, const std::function<QRect(int)>& characterRect) {
  const int count = static_cast<int>(shown.size());
  end = std::min(end, count);
  QRect extents;
  if (start >= end) return extents;
  if (!lineStarts || lineStarts->empty()) {
    for (int offset = start; offset < end; ++offset) extents |= characterRect(offset);
    return extents;
  }
  const Bidi paragraphs[] = {runsOf(shown, 0), runsOf(shown, 1)};
  for (auto at = std::upper_bound(lineStarts->begin(), lineStarts->end(), start) - 1;
       at != lineStarts->end() && *at < end; ++at) {
    const int lineStart = *at;
    const int lineEnd = at + 1 != lineStarts->end() ? *(at + 1) : count;
    std::vector<int> outermost;  // on the line in either base direction
    for (const UBiDiLevel level : {UBiDiLevel{0}, UBiDiLevel{1}}) {
      const Bidi line =
          paragraphs[level] ? lineRunsOf(paragraphs[level].get(), shown, lineStart, lineEnd, level) : nullptr;
      if (!line) continue;
      const std::vector<int> found = outermostCharacters(line.get(), std::max(start, lineStart) - lineStart,
                                                         std::min(end, lineEnd) - lineStart);
      outermost.insert(outermost.end(), found.begin(), found.end());
    }
    std::sort(outermost.begin(), outermost.end());
    outermost.erase(std::unique(outermost.begin(), outermost.end()), outermost.end());
    for (const int offset : outermost) extents |= characterRect(lineStart + offset);
  }
  return extents;
}

}  // namespace tavrin::platform
