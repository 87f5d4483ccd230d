#include "foundation/ByteCountText.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavrin::foundation {
namespace {

TEST(ByteCountTextTest, ShowsDecimalMultiplesWithTheirPrecision) {
  struct Case {
    std::int64_t bytes;
    std::string_view text;
  };
  for (const Case& c : {Case{999, "999 bytes"}, Case{12'345, "12 KB"}, Case{524'288'000, "524.3 MB"},
                        Case{670'000'000, "670.0 MB"}, Case{3'021'568'992, "3.02 GB"}}) {
    EXPECT_EQ(fileByteCountText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace tavrin::foundation
