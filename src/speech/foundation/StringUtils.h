#pragma once
// The edit distance the vocabulary components compare words and terms with:
// insertions, deletions and substitutions cost 1, transpositions are not
// special. Texts are compared by user-perceived characters. Stateless; any thread.

#include <algorithm>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vocalframe::foundation::StringUtils {

template <typename T>
int levenshteinDistance(std::span<const T> first, std::span<const T> second) {
  const std::size_t m = first.size();
  const std::size_t n = second.size();
  if (m == 0) return static_cast<int>(n);
  if (n == 0) return static_cast<int>(m);
  // One row of the (m + 1) x (n + 1) table at a time.
  std::vector<int> previous(n + 1), current(n + 1);
  std::iota(previous.begin(), previous.end(), 0);
  for (std::size_t i = 1; i <= m; ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const int substitution = previous[j - 1] + (first[i - 1] == second[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[n];
}

template <typename T>
int levenshteinDistance(const std::vector<T>& first, const std::vector<T>& second) {
  return levenshteinDistance(std::span<const T>(first), std::span<const T>(second));
}

// By extended grapheme clusters: a letter with a combining mark counts once.
int levenshteinDistance(std::string_view first, std::string_view second);

}  // namespace vocalframe::foundation::StringUtils
