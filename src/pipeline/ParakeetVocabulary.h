#pragma once
// How the transcription driver reads a caller's vocabulary terms: the limited
// list (normalised, at most 256), its signature, the short single-word terms a
// boosted pass is most likely to insert wrongly, the aliases of a term, and the
// check that puts the plain pass's word back where a boosted pass swapped in
// such a term for a word that sounds different. Pure functions; any thread.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::pipeline::vocabulary {

inline constexpr std::size_t kMaxTerms = 256;
inline constexpr float kFalsePositiveSimilarity = 0.9f;

// Normalised (trimmed, white space collapsed, duplicates folded) and cut to 256.
std::vector<std::string> limitedTerms(const std::vector<std::string>& terms);
// The terms joined by U+001F; "" for none.
std::string signature(const std::vector<std::string>& limited);
// Terms of one word with at most 5 characters, in their limited form.
std::vector<std::string> highRiskTerms(const std::vector<std::string>& limited);
// Spelled-apart and lower-cased forms that differ from the term, without folded repeats.
std::vector<std::string> aliases(std::string_view term);

// 1 − edit distance / longer length, by user-perceived characters after lower-casing.
float normalizedEditSimilarity(std::string_view a, std::string_view b);
// Word by word, puts the base word back where the boosted word is a high-risk
// term (given lower-cased) not similar enough to it; texts of different word
// counts are left alone.
std::string revertFalsePositiveReplacements(const std::string& boosted, const std::string& base,
                                            const std::set<std::string>& highRiskLowercased, float threshold);

// The list form of the driver's events: ["a", "b"], [] when empty.
std::string termListText(const std::vector<std::string>& terms);

}  // namespace tavrin::pipeline::vocabulary
