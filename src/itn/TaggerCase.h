#pragma once
// Test helper: a table of spoken inputs with the written form a tagger must give
// (nothing for no match), checked row by row.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::itn {

struct TaggerCase {
  std::string_view spoken;
  std::optional<std::string_view> written;  // nothing: the tagger must not match
};

template <typename Tagger>
void expectTaggerCases(Tagger tagger, std::span<const TaggerCase> cases) {
  for (const auto& row : cases) {
    const std::optional<std::string> actual = tagger(row.spoken);
    const std::optional<std::string> expected =
        row.written ? std::optional<std::string>(std::string(*row.written)) : std::nullopt;
    EXPECT_EQ(actual, expected) << "spoken: \"" << row.spoken << "\"";
  }
}

}  // namespace tavrin::itn
