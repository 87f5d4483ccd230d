#pragma once
// The last clean-up step after language-model formatting: joins paragraphs that were
// broken too eagerly, keeps apart the ones that must stay apart (greetings, sign-offs,
// list items, paragraph commands, structured content, quoted lines), and puts back
// breaks that existed before formatting or that pauses suggest. Deterministic, holds
// no state; every operation is a pure function callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/AppCategory.h"
#include "cleanup/LLMProvider.h"
#include "foundation/JsonEnum.h"

namespace tavrin::cleanup {

struct ParagraphBreakHint {
  enum class Source { explicitCommand, chunkGap, preExistingBreak, vadGap };

  Source source = Source::vadGap;
  std::vector<std::string> leftAnchorWords;
  std::vector<std::string> rightAnchorWords;
  std::optional<double> gapSeconds;  // informational only
  double confidence = 0;             // orders the hints, highest first
  // Where in the paragraph the break is expected, as a share of its sentence characters.
  std::optional<double> estimatedBoundaryFraction;

  bool operator==(const ParagraphBreakHint&) const = default;
};

TAVRIN_JSON_ENUM(ParagraphBreakHint::Source, explicitCommand, chunkGap, preExistingBreak, vadGap)

enum class ProtectedParagraphKind {
  emailGreeting,
  emailSignOff,
  listItem,
  explicitParagraphCommand,
  structuredContent,
  quotedLine
};

TAVRIN_JSON_ENUM(ProtectedParagraphKind, emailGreeting, emailSignOff, listItem, explicitParagraphCommand,
                 structuredContent, quotedLine)

namespace DeterministicParagraphSmoother {

struct Input {
  std::string finalText;
  std::optional<std::string> preLLMText;  // not consulted
  std::vector<ParagraphBreakHint> breakHints;
  bool llmUsed = false;  // smoothing runs only when true
  std::optional<LLMProvider> llmProvider;
  std::optional<AppCategory> appCategory;  // not consulted
};

struct Result {
  std::string text;
  int64_t paragraphCountBefore = 0;
  int64_t paragraphCountAfter = 0;
  int64_t backwardMerges = 0;
  int64_t forwardMerges = 0;
  int64_t restoredBreaks = 0;
  int64_t insertedBreaksFromVAD = 0;
  int64_t protectedParagraphSkips = 0;
  bool operator==(const Result&) const = default;
};

Result smooth(const Input& input);

// ---- Analysis of one paragraph ----

struct ParagraphInfo {
  std::string text;
  std::string trimmed;
  int64_t wordCount = 0;
  int64_t characterCount = 0;
  int64_t sentenceCount = 0;
  std::string normalizedText;
  std::optional<std::string> firstWordLowercased;
  bool startsLowercase = false;
  bool hasStrongTerminalPunctuation = false;
  bool endsWithContinuationPunctuation = false;
  std::optional<ProtectedParagraphKind> protectedKind;
};

std::vector<std::string> splitParagraphs(std::string_view text);
ParagraphInfo analyzeParagraph(std::string_view paragraph);
std::optional<ProtectedParagraphKind> classifyProtectedKind(std::string_view trimmed, int64_t wordCount);
// classifyProtectedKind for a paragraph of more than twelve words, without reading all of
// a long one.
std::optional<ProtectedParagraphKind> protectedKindOfLongParagraph(std::string_view trimmed,
                                                                   int64_t wordCount);
std::optional<ProtectedParagraphKind> detectMultiLineSignOff(std::string_view trimmed, int64_t wordCount);
bool containsStructuredContent(std::string_view text);
std::vector<std::string> normalizedWords(std::string_view text);
std::vector<std::string> splitSentences(std::string_view text);
std::optional<char32_t> lastNonWhitespaceScalar(std::string_view text);
std::vector<std::string> anchorWords(const std::vector<std::string>& words);
std::vector<std::string> contentWords(std::string_view text);
// "\r\n" and then "\r" become "\n".
std::string normalizeLineBreaks(std::string_view text);
// White-space-separated words, punctuation attached.
int64_t wordCount(std::string_view text);
bool isContinuationWord(std::string_view lowercasedWord);

// ---- Merging ----

struct Thresholds {
  int64_t shortMaxWords;
  int64_t shortMaxCharacters;
  int64_t shortMaxSentences;
  int64_t continuationMaxWords;
  int64_t continuationMaxCharacters;
  int64_t continuationMaxSentences;
  int64_t leadInMaxWords;
  int64_t leadInMaxCharacters;
  int64_t previousParagraphMinWords;
  bool mergePronounLedFragments;
  int64_t fragmentMaxWords;
  int64_t fragmentMaxCharacters;
  int64_t minimumSplitWords;
  int64_t maxMergeCycles;

  static const Thresholds standard;
  static const Thresholds managedLocal;
  // managedLocal for the managed local formatter, standard otherwise.
  static const Thresholds& forProvider(std::optional<LLMProvider> provider);
};

enum class MergeDecision { merge, keep, keepProtected };

struct MergeOutcome {
  std::vector<std::string> paragraphs;
  int64_t backwardMerges = 0;
  int64_t forwardMerges = 0;
  int64_t protectedSkips = 0;
};

bool isShort(const ParagraphInfo& info, const Thresholds& thresholds);
MergeDecision backwardMergeDecision(const ParagraphInfo& current, const ParagraphInfo& previous,
                                    const Thresholds& thresholds);
MergeDecision forwardMergeDecision(const ParagraphInfo& current, const ParagraphInfo& next, bool isFirst,
                                   const Thresholds& thresholds);
// Counts land in backwardMerges (or forwardMerges) and protectedSkips.
MergeOutcome mergeBackward(const std::vector<std::string>& paragraphs, const Thresholds& thresholds);
MergeOutcome mergeForward(const std::vector<std::string>& paragraphs, const Thresholds& thresholds);
MergeOutcome mergeParagraphs(const std::vector<std::string>& paragraphs, const Thresholds& thresholds);

// ---- Break hints ----

struct HintOutcome {
  std::vector<std::string> paragraphs;
  int64_t restoredBreaks = 0;
  int64_t insertedBreaksFromVAD = 0;
};

HintOutcome applyBreakHints(const std::vector<std::string>& paragraphs,
                            const std::vector<ParagraphBreakHint>& hints, const Thresholds& thresholds);
// Each returns whether the paragraphs were split.
bool restoreBreakFromAnchors(const std::vector<std::string>& leftAnchorWords,
                             const std::vector<std::string>& rightAnchorWords,
                             std::vector<std::string>& paragraphs);
bool splitAtEstimatedBoundary(ParagraphBreakHint::Source source, std::optional<double> fraction,
                              std::vector<std::string>& paragraphs, const Thresholds& thresholds);
bool insertVADBreak(std::optional<double> fraction, std::vector<std::string>& paragraphs,
                    const Thresholds& thresholds);
std::vector<int64_t> candidateSplitIndices(const std::vector<std::string>& sentences, double fraction);

}  // namespace DeterministicParagraphSmoother
}  // namespace tavrin::cleanup
