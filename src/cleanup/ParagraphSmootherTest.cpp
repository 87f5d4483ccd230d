#include <gtest/gtest.h>

#include "cleanup/DeterministicParagraphSmoother.h"

namespace tavrin::cleanup::DeterministicParagraphSmoother {
namespace {

using List = std::vector<std::string>;

// A capitalised sentence of `words` words (each at least seven characters) with a full stop.
std::string sentence(int words, std::string_view word = "planning") {
  std::string out = "Everyone";
  for (int i = 1; i < words; ++i) out.append(" ").append(word);
  return out + ".";
}

std::string words(int count) {
  std::string out = "Today";
  for (int i = 1; i < count; ++i) out += " we";
  return out;
}

TEST(ParagraphMergingTest, BackwardJoinOfAContinuation) {
  const MergeOutcome merged =
      mergeParagraphs({"We met the whole team on Monday to go over the launch plan.", "and then we left."},
                      Thresholds::standard);
  EXPECT_EQ(merged.paragraphs,
            (List{"We met the whole team on Monday to go over the launch plan. and then we left."}));
  EXPECT_EQ(merged.backwardMerges, 1);
  EXPECT_EQ(merged.forwardMerges, 0);
}

TEST(ParagraphMergingTest, PreviousParagraphLengthByProfile) {
  const List paragraphs{words(20) + ".", "The rest can wait."};
  EXPECT_EQ(mergeParagraphs(paragraphs, Thresholds::standard).paragraphs.size(), 2u);
  EXPECT_EQ(mergeParagraphs(paragraphs, Thresholds::managedLocal).paragraphs.size(), 1u);

  const List pronounLed{"Short opener here.", "It works now, we think."};
  EXPECT_EQ(mergeBackward(pronounLed, Thresholds::managedLocal).backwardMerges, 1);
  EXPECT_EQ(mergeBackward(pronounLed, Thresholds::standard).backwardMerges, 0);
  EXPECT_EQ(
      mergeBackward({words(30) + ".", "This works now, we think."}, Thresholds::standard).backwardMerges, 1);
}

TEST(ParagraphMergingTest, SignOffNeverJoins) {
  const List body{"We should plan the trip soon because the weather is nice and the roads are clear.",
                  "Thanks,"};
  const MergeOutcome backward = mergeBackward(body, Thresholds::standard);
  EXPECT_EQ(backward.paragraphs, body);
  EXPECT_EQ(backward.protectedSkips, 1);
  EXPECT_EQ(mergeForward(body, Thresholds::standard).protectedSkips, 0);
  EXPECT_EQ(mergeForward({"Sounds good.", "Thanks,"}, Thresholds::standard).protectedSkips, 1);
  const MergeOutcome all = mergeParagraphs(body, Thresholds::standard);
  EXPECT_EQ(all.paragraphs, body);
  EXPECT_EQ(all.protectedSkips, 1);  // one cycle: nothing joined
}

TEST(ParagraphMergingTest, LeadInJoinsOnlyAtTheStart) {
  const std::string update = "The new build went out to everyone on Monday.";
  const MergeOutcome first = mergeParagraphs({"Quick update.", update}, Thresholds::standard);
  EXPECT_EQ(first.paragraphs, (List{"Quick update. " + update}));
  EXPECT_EQ(first.forwardMerges, 1);
  EXPECT_EQ(first.backwardMerges, 0);

  const std::string opening =
      "We should plan the trip soon because the weather is nice and the roads are clear.";
  const MergeOutcome later = mergeForward({opening, "Quick update.", update}, Thresholds::standard);
  EXPECT_EQ(later.paragraphs, (List{opening, "Quick update.", update}));
}

TEST(ParagraphMergingTest, FragmentsJoinTheNextParagraph) {
  const std::string opening =
      "We should plan the trip soon because the weather is nice and the roads are clear.";
  const std::string closing = "We can decide on the hotel and the dates next week when everyone is back.";
  EXPECT_EQ(mergeForward({opening, "Also Tuesday", closing}, Thresholds::standard).paragraphs,
            (List{opening, "Also Tuesday " + closing}));
  EXPECT_EQ(mergeForward({opening, "Yes. Tuesday", closing}, Thresholds::standard).paragraphs,
            (List{opening, "Yes. Tuesday", closing}));
}

TEST(ParagraphMergingTest, StopsAfterTheThirdCycle) {
  // Fragments without a final mark pair up once per forward pass, so joining would go
  // on for more than three cycles.
  List fragments;
  for (int i = 0; i < 64; ++i) fragments.push_back("Ok");
  Thresholds unlimited = Thresholds::standard;
  unlimited.maxMergeCycles = 10;
  const MergeOutcome limited = mergeParagraphs(fragments, Thresholds::standard);
  const MergeOutcome more = mergeParagraphs(fragments, unlimited);
  EXPECT_EQ(limited.paragraphs.size(), 8u);
  EXPECT_LT(more.paragraphs.size(), limited.paragraphs.size());
  Thresholds threeByHand = Thresholds::standard;
  threeByHand.maxMergeCycles = 1;
  MergeOutcome stepwise{fragments};
  for (int cycle = 0; cycle < 3; ++cycle) stepwise = mergeParagraphs(stepwise.paragraphs, threeByHand);
  EXPECT_EQ(stepwise.paragraphs, limited.paragraphs);

  const MergeOutcome single = mergeParagraphs({"Only one."}, Thresholds::standard);
  EXPECT_EQ(single.paragraphs, (List{"Only one."}));
  EXPECT_EQ(single.backwardMerges + single.forwardMerges + single.protectedSkips, 0);
}

TEST(ThresholdsTest, ProfileByProvider) {
  EXPECT_EQ(&Thresholds::forProvider(LLMProvider::managedLocal), &Thresholds::managedLocal);
  EXPECT_EQ(&Thresholds::forProvider(LLMProvider::ollama), &Thresholds::standard);
  EXPECT_EQ(&Thresholds::forProvider(std::nullopt), &Thresholds::standard);
}

TEST(SmoothTest, WithoutModelOnlyLineBreaksChange) {
  Input input;
  input.finalText = "  one\r\n\r\n\r\ntwo  ";
  const Result result = smooth(input);
  EXPECT_EQ(result.text, "  one\n\n\ntwo  ");
  EXPECT_EQ(result.paragraphCountBefore, 2);
  EXPECT_EQ(result.paragraphCountAfter, 2);
  EXPECT_EQ(result.backwardMerges + result.forwardMerges + result.restoredBreaks, 0);

  input.finalText = " \r\n ";
  input.llmUsed = true;
  EXPECT_EQ(smooth(input), (Result{" \n ", 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SmoothTest, ParagraphsComeBackWithOneBlankLineBetween) {
  Input input;
  input.llmUsed = true;
  input.finalText = "   " + sentence(16) + "\n\n\n\n   " + sentence(15) + "   ";
  const Result result = smooth(input);
  EXPECT_EQ(result.text, sentence(16) + "\n\n" + sentence(15));
  EXPECT_EQ(result, (Result{result.text, 2, 2, 0, 0, 0, 0, 0}));
}

Input singleParagraph(std::vector<ParagraphBreakHint> hints) {
  Input input;
  input.llmUsed = true;
  input.finalText = sentence(16) + " " + sentence(14, "deciding") + " " + sentence(12, "traveling");
  input.breakHints = std::move(hints);
  return input;
}

ParagraphBreakHint hint(ParagraphBreakHint::Source source, std::optional<double> fraction,
                        double confidence = 0.5, List left = {}, List right = {}) {
  ParagraphBreakHint h;
  h.source = source;
  h.estimatedBoundaryFraction = fraction;
  h.confidence = confidence;
  h.leftAnchorWords = std::move(left);
  h.rightAnchorWords = std::move(right);
  return h;
}

TEST(SmoothTest, VADHintSplitsNearItsFraction) {
  const Result result = smooth(singleParagraph({hint(ParagraphBreakHint::Source::vadGap, 0.5)}));
  EXPECT_EQ(result.insertedBreaksFromVAD, 1);
  EXPECT_EQ(result.text, sentence(16) + "\n\n" + sentence(14, "deciding") + " " + sentence(12, "traveling"));
  EXPECT_EQ(
      smooth(singleParagraph({hint(ParagraphBreakHint::Source::vadGap, std::nullopt)})).insertedBreaksFromVAD,
      0);
}

TEST(SmoothTest, HintsOfEqualConfidenceGoBySource) {
  const Result result = smooth(singleParagraph(
      {hint(ParagraphBreakHint::Source::vadGap, 0.5), hint(ParagraphBreakHint::Source::chunkGap, 0.5)}));
  EXPECT_EQ(result.restoredBreaks, 1);
  EXPECT_EQ(result.insertedBreaksFromVAD, 0);  // two paragraphs now: no estimated split
}

TEST(SmoothTest, UnmatchedAnchorsFallBackToTheFraction) {
  EXPECT_EQ(smooth(singleParagraph({hint(ParagraphBreakHint::Source::preExistingBreak, 0.4, 0.5, {"zebra"},
                                         {"giraffe"})}))
                .restoredBreaks,
            1);
  EXPECT_EQ(smooth(singleParagraph(
                       {hint(ParagraphBreakHint::Source::preExistingBreak, 0.4, 0.5, {"um", "uh"}, {"hmm"})}))
                .restoredBreaks,
            1);
}

TEST(SmoothTest, AnchorsRestoreABreak) {
  List paragraphs{sentence(16) + " " + sentence(14, "deciding")};
  EXPECT_TRUE(restoreBreakFromAnchors({"um", "Planning."}, {"Everyone", "deciding"}, paragraphs));
  EXPECT_EQ(paragraphs, (List{sentence(16), sentence(14, "deciding")}));

  List tenAndTen{sentence(10) + " " + sentence(10, "deciding")};
  EXPECT_FALSE(restoreBreakFromAnchors({"planning"}, {"deciding"}, tenAndTen));
  EXPECT_EQ(tenAndTen.size(), 1u);
}

TEST(SmoothTest, NoSplitIntoAProtectedHalf) {
  List paragraphs{sentence(16) + " - " + sentence(14, "deciding") + " " + sentence(12, "traveling")};
  EXPECT_FALSE(restoreBreakFromAnchors({"planning"}, {"deciding"}, paragraphs));
}

TEST(SmoothTest, CandidateSplitIndices) {
  using Indices = std::vector<int64_t>;
  EXPECT_EQ(candidateSplitIndices({"aaaa", "bb", "cc"}, 0.5), (Indices{1, 2}));
  EXPECT_EQ(candidateSplitIndices({"aa", "bb", "cc", "dd"}, 0.5), (Indices{2, 1, 3}));
  EXPECT_EQ(candidateSplitIndices({"a"}, 0.5), Indices{});
  EXPECT_EQ(candidateSplitIndices({"", "", "", ""}, 0.6), (Indices{2, 1, 3}));
  EXPECT_EQ(candidateSplitIndices({"", "", ""}, 0.0), (Indices{1, 2}));
}

}  // namespace
}  // namespace tavrin::cleanup::DeterministicParagraphSmoother
