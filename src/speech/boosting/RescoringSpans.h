#pragma once
// Internal to the rescorer: spans of transcript words as candidates, and the number
// forms of its trace lines. Pure functions; any thread.

#include <string>
#include <vector>

#include "speech/boosting/VocabularyRescorer.h"

namespace vocalframe::boosting::spans {

// Words first … first + length − 1 as written, joined by single spaces.
std::string written(const std::vector<VocabularyRescorer::WordTiming>& words, std::size_t first,
                    std::size_t length);
VocabularyRescorer::CTCMatchCandidate candidate(const std::vector<VocabularyRescorer::WordTiming>& words,
                                                std::size_t first, std::size_t length, std::string phrase,
                                                const CustomVocabularyTerm& term,
                                                const std::vector<int>& tokens, float similarity);

// With a fixed number of decimals.
std::string fixed(double value, int decimals);
// The shortest text that reads back as the same number, with at least one decimal.
std::string plain(double value);
std::string plain(float value);

}  // namespace vocalframe::boosting::spans
