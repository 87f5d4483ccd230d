#pragma once
// The shared machinery of the structured span detectors: tokens, word tables,
// detected spans, validation with its rejection log entry, and the detectors
// themselves. Internal to clean-up; pure functions, any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cleanup/StructuredSpanGuard.h"
#include "cleanup/TextSupport.h"

namespace tavrin::cleanup::StructuredSpanGuard {

struct DetectedSpan {
  SpanKind kind = SpanKind::digitSequence;
  text::ByteRange range;
  std::string rawText;
  std::string formatted;
  std::optional<std::string> sourceDigits;
  std::optional<std::string> sourceLetters;
};

// One word of the transcript; `text` views the transcript, which must outlive the token.
struct WordToken {
  std::string_view text;
  std::string lower;
  std::string matchLower;  // `lower` without punctuation at either end
  text::ByteRange range;
  size_t index = 0;

  bool isPunctuationOnly() const;
};

using ClaimedRanges = std::vector<text::ByteRange>;
using BlockedTokens = std::set<size_t>;
using WordSet = std::unordered_set<std::string_view>;

namespace tables {
const WordSet& knownTopLevelDomains();
const WordSet& emailStopWords();
const WordSet& emailCueWords();
const WordSet& currencyWords();
const WordSet& timeWords();
const WordSet& unitWords();
const WordSet& addressCueWords();
const WordSet& streetSuffixes();
const WordSet& codeCueWords();
const WordSet& fillerWords();
const WordSet& phoneCueWords();
const WordSet& postalFillerWords();
const WordSet& extensionWords();
// The digit a spoken digit word stands for ("oh" and "zero" are 0).
std::optional<char> spokenDigit(std::string_view word);
// How often "double" and "triple" repeat the next digit.
std::optional<int> repeatCount(std::string_view word);
}  // namespace tables

std::vector<WordToken> tokenize(std::string_view text);

std::vector<DetectedSpan> detectWrittenEmails(std::string_view text, ClaimedRanges& claimed);
std::vector<DetectedSpan> detectWrittenURLs(std::string_view text, ClaimedRanges& claimed);
std::vector<DetectedSpan> detectWrittenIPAddresses(std::string_view text, ClaimedRanges& claimed);
std::vector<DetectedSpan> detectWrittenPhoneNumbers(std::string_view text, ClaimedRanges& claimed);

std::vector<DetectedSpan> detectSpokenEmails(const std::vector<WordToken>& tokens, std::string_view text,
                                             BlockedTokens& blocked);
std::vector<DetectedSpan> detectSpokenURLs(const std::vector<WordToken>& tokens, std::string_view text,
                                           BlockedTokens& blocked);
std::vector<DetectedSpan> detectSpokenIPAddresses(const std::vector<WordToken>& tokens, std::string_view text,
                                                  BlockedTokens& blocked);
std::vector<DetectedSpan> detectSpokenPostalCodes(const std::vector<WordToken>& tokens, std::string_view text,
                                                  BlockedTokens& blocked);
std::vector<DetectedSpan> detectAddressNumbers(const std::vector<WordToken>& tokens, std::string_view text,
                                               BlockedTokens& blocked);
std::vector<DetectedSpan> detectDigitSequences(const std::vector<WordToken>& tokens, std::string_view text,
                                               BlockedTokens& blocked);
std::vector<DetectedSpan> detectSpokenPhoneNumbers(const std::vector<WordToken>& tokens,
                                                   std::string_view text, BlockedTokens& blocked);

std::string formatPhoneDigits(std::string_view digits);
bool isWrittenDomain(std::string_view candidate);
// Lower-cased letters and digits before the first "@".
std::string localPartLetters(std::string_view address);
bool isAllLetters(std::string_view s);
// One to three ASCII digits as a number; anything else gives nothing.
std::optional<int> parseOctet(std::string_view digits);

// Checks a candidate against what it was read from; a failure is logged and false.
bool validate(const DetectedSpan& span);
void logRejection(SpanKind kind, std::string_view reason, std::string_view raw, std::string_view formatted);

// A span over tokens first..last of the transcript.
DetectedSpan spanOverTokens(SpanKind kind, const std::vector<WordToken>& tokens, size_t first, size_t last,
                            std::string_view text);
void blockTokens(BlockedTokens& blocked, size_t first, size_t last);

}  // namespace tavrin::cleanup::StructuredSpanGuard
