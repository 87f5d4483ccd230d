#pragma once
// Test support for the rescorer: a tokenizer that spells letters, log-probability
// frames that spell a chosen text, and token timings. Test code only.

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "speech/asr/ASRResult.h"
#include "speech/boosting/CtcKeywordSearch.h"
#include "speech/boosting/CtcTokenizer.h"

namespace vocalframe::boosting::testing {

inline constexpr int kLetterClasses = 26;
inline constexpr int kBlankId = 26;

// One id per ASCII letter (a = 0 … z = 25), case-insensitive; everything else is dropped.
class LetterTokenizer final : public CtcTokenizer::Backend {
 public:
  std::vector<int> encode(std::string_view text) const override {
    std::vector<int> ids;
    for (const char c : text) {
      if (std::isalpha(static_cast<unsigned char>(c)))
        ids.push_back(std::tolower(static_cast<unsigned char>(c)) - 'a');
    }
    return ids;
  }
};

inline std::shared_ptr<const CtcTokenizer> letterTokenizer() {
  return std::make_shared<CtcTokenizer>(std::make_shared<LetterTokenizer>());
}

inline std::vector<int> letterIds(std::string_view text) { return LetterTokenizer().encode(text); }

// One frame per character: its letter (a space is the blank) near certain, every
// other class at about e^−60; each frame log-softmax normalised.
inline LogProbFrames framesSpelling(std::string_view text) {
  LogProbFrames frames;
  for (const char c : text) {
    std::vector<float> logits(kLetterClasses + 1, -60.0f);
    const bool isLetter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    logits[static_cast<std::size_t>(isLetter ? std::tolower(static_cast<unsigned char>(c)) - 'a'
                                             : kBlankId)] = 0;
    frames.push_back(CtcKeywordSearch::logSoftmax(logits, 1.0f));
  }
  return frames;
}

inline asr::TokenTiming timing(std::string token, double start, double end) {
  return {std::move(token), 0, start, end, 1.0f};
}

}  // namespace vocalframe::boosting::testing
