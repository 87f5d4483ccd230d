#include "speech/boosting/RescoringSpans.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vocalframe::boosting::spans {

std::string written(const std::vector<VocabularyRescorer::WordTiming>& words, std::size_t first,
                    std::size_t length) {
  std::string phrase;
  for (std::size_t k = first; k < first + length; ++k) {
    if (k > first) phrase += ' ';
    phrase += words[k].word;
  }
  return phrase;
}

VocabularyRescorer::CTCMatchCandidate candidate(const std::vector<VocabularyRescorer::WordTiming>& words,
                                                std::size_t first, std::size_t length, std::string phrase,
                                                const CustomVocabularyTerm& term,
                                                const std::vector<int>& tokens, float similarity) {
  std::vector<int> indices;
  for (std::size_t k = first; k < first + length; ++k) indices.push_back(static_cast<int>(k));
  return {std::move(phrase),
          term.text,
          tokens,
          similarity,
          static_cast<int>(length),
          std::move(indices),
          words[first].startTime,
          words[first + length - 1].endTime};
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

namespace {

template <typename Number>
std::string shortest(Number value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string plain(double value) { return shortest(value); }
std::string plain(float value) { return shortest(value); }

}  // namespace vocalframe::boosting::spans
