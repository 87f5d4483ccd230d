#pragma once
// Small judgements the dictation's completion step makes on texts: paragraph
// hints from long pauses the voice activity detector found, the anchor words of
// a text, and checks of a language model's output (a suspicious expansion,
// changed word repetitions, the managed local model still loading). Pure
// functions; any thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/DeterministicParagraphSmoother.h"
#include "cleanup/LLMProvider.h"
#include "formatting/TextNormalizer.h"
#include "pipeline/VoiceActivity.h"

namespace tavrin::pipeline {

struct RepetitionMutation {
  std::string word;
  int firstCount = 0;
  int secondCount = 0;

  bool operator==(const RepetitionMutation&) const = default;
};

// One hint per strong pause that falls well inside the speech (5 % to 95 % of its chunks).
std::vector<cleanup::ParagraphBreakHint> vadGapBreakHints(const std::optional<VADResult>& result);

// The words of a text, lower-cased, stripped of punctuation at both ends, filler words dropped.
std::vector<std::string> paragraphAnchorWords(std::string_view text);
// The first six anchor words.
std::vector<std::string> leadingAnchorWords(std::string_view text);

// The output is at least twice the input and more than 31 characters longer.
bool isSuspiciousExpansion(std::string_view input, std::string_view output);

// The first word, in ascending order, repeated back to back a different number of times.
std::optional<RepetitionMutation> firstRepetitionMutation(std::string_view first, std::string_view second);
// How often each word of two or more characters follows itself, exempt words left out.
std::map<std::string, int> adjacentRepeatedWordCounts(std::string_view text,
                                                      const std::set<std::string>& exempt);
std::vector<std::string> sortedWords(const std::set<std::string>& words);

// The managed local formatter answered 503 while its model was still loading.
bool isManagedLocalModelLoading(cleanup::LLMProvider provider,
                                const formatting::TextNormalizer::Result& result);

}  // namespace tavrin::pipeline
