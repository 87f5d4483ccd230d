#include "speech/diarization/SpeakerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "foundation/RandomSource.h"
#include "speech/testing/SpeechLogCapture.h"

namespace vocalframe::diarization {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// A 256-value embedding pointing mostly along `axis`, turned by `angle` towards the next axis.
std::vector<float> voice(std::size_t axis, float angle = 0) {
  std::vector<float> embedding(256, 0.0f);
  embedding[axis] = std::cos(angle);
  embedding[(axis + 1) % 256] = std::sin(angle);
  return embedding;
}

// The angle whose cosine distance is `distance`.
float angleFor(float distance) { return std::acos(1 - distance); }

std::shared_ptr<Speaker> known(const std::string& id, std::size_t axis, bool permanent = false) {
  auto speaker =
      std::make_shared<Speaker>(id, "Known " + id, voice(axis), 10.0f, std::nullopt, std::nullopt, permanent);
  speaker->rawEmbeddings.emplace_back(Uuid(), voice(axis), WallTime{});
  return speaker;
}

class SpeakerManagerTest : public ::testing::Test {
 protected:
  bool logged(const std::string& message) const { return log.logged(message); }

  testing::SpeechLogCapture log;
  // The chunked diarizer's values for a clustering threshold of 0.7.
  SpeakerManager manager{0.84f, 0.56f, 1.0f, 2.0f};
};

TEST_F(SpeakerManagerTest, AssignmentCreatesThenUpdatesThenOnlyAddsDuration) {
  const auto first = manager.assignSpeaker(voice(0), 2.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id(), "1");
  EXPECT_EQ(first->name, "Speaker 1");
  EXPECT_EQ(first->rawEmbeddings.size(), 1u);
  EXPECT_TRUE(logged("Created new speaker 1 (distance to closest: inf)"));
  EXPECT_EQ(manager.nextSpeakerId(), 2);
  EXPECT_EQ(manager.highestSpeakerId(), 1);

  const auto again = manager.assignSpeaker(voice(0), 3.0f);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->updateCount, 2);
  EXPECT_EQ(first->rawEmbeddings.size(), 2u);
  EXPECT_FLOAT_EQ(first->duration, 5.0f);

  // Between the update threshold (0.56) and the joining one (0.84): duration only.
  const auto embedding = first->currentEmbedding;
  EXPECT_EQ(manager.assignSpeaker(voice(0, angleFor(0.7f)), 1.0f), first);
  EXPECT_EQ(first->updateCount, 2);
  EXPECT_EQ(first->currentEmbedding, embedding);
  EXPECT_FLOAT_EQ(first->duration, 6.0f);
  EXPECT_EQ(manager.speakerCount(), 1u);
}

TEST_F(SpeakerManagerTest, RefusedSegmentsLeaveTheDatabaseAlone) {
  EXPECT_EQ(manager.assignSpeaker(std::vector<float>(255, 1.0f), 5.0f), nullptr);
  EXPECT_TRUE(logged("Invalid embedding size: 255"));
  EXPECT_EQ(manager.assignSpeaker(voice(3), 0.5f), nullptr);
  EXPECT_TRUE(logged("Audio segment too short (0.5s) to create new speaker"));
  EXPECT_EQ(manager.speakerCount(), 0u);
  EXPECT_EQ(manager.nextSpeakerId(), 1);
}

TEST_F(SpeakerManagerTest, TheThresholdIsExclusiveForJoiningAndInclusiveForLookups) {
  manager.assignSpeaker(voice(0), 2.0f);
  const auto probe = voice(0, angleFor(0.5f));
  const float distance = manager.findSpeaker(probe).second;
  manager.setSpeakerThreshold(distance);
  EXPECT_EQ(manager.findSpeaker(probe).first, "1");
  EXPECT_THAT(manager.findMatchingSpeakers(probe), ElementsAre(Pair("1", distance)));
  EXPECT_EQ(manager.assignSpeaker(probe, 2.0f)->id(), "2");
  EXPECT_EQ(manager.findSpeaker(voice(9)).first, std::nullopt);
  EXPECT_TRUE(std::isinf(manager.findSpeaker(voice(9)).second));
  EXPECT_THAT(manager.findMatchingSpeakers(voice(0), 2.0f),
              ElementsAre(Pair("1", 0.0f), Pair("2", distance)));
}

TEST_F(SpeakerManagerTest, PermanenceProtectsFromRemoval) {
  for (std::size_t axis : {0, 10, 20}) manager.assignSpeaker(voice(axis), 2.0f);
  manager.markSpeakerAsPermanent("2");
  manager.markSpeakerAsPermanent("9");
  EXPECT_TRUE(logged("Failed to mark speaker 9 as permanent (speaker not found)."));
  manager.removeSpeaker("2", true);
  EXPECT_TRUE(logged("Failed to remove speaker: 2 (Speaker is permanent)"));
  EXPECT_THAT(manager.permanentSpeakerIds(), ElementsAre("2"));
  manager.removeSpeakers([](const Speaker&) { return true; });
  EXPECT_THAT(manager.speakerIds(), ElementsAre("2"));
  manager.revokePermanence("2");
  manager.removeSpeakersInactiveFor(-60, true);  // a cut-off in the future: everyone is inactive
  EXPECT_EQ(manager.speakerCount(), 0u);
  EXPECT_TRUE(logged("Removing speaker 2 due to inactivity"));
  manager.removeSpeaker("2");
  EXPECT_TRUE(logged("Failed to remove speaker: 2 (Speaker not found)"));
}

TEST_F(SpeakerManagerTest, UpsertMovesTheCountersOnlyForNumericIds) {
  manager.upsertSpeaker("12", std::vector<float>{3, 4}, 1.0f, {}, 4, std::nullopt, std::nullopt, false);
  manager.upsertSpeaker("alice", voice(5), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
  EXPECT_EQ(manager.highestSpeakerId(), 12);
  EXPECT_EQ(manager.nextSpeakerId(), 13);
  EXPECT_EQ(manager.assignSpeaker(voice(40), 2.0f)->id(), "13");
  EXPECT_FLOAT_EQ(manager.getSpeaker("12")->currentEmbedding[0], 0.6f);
  EXPECT_EQ(manager.getSpeaker("12")->updateCount, 4);

  // An update takes the embedding as given and never clears permanence.
  manager.upsertSpeaker("alice", std::vector<float>{3, 4}, 2.0f, {}, 8, std::nullopt, std::nullopt, false);
  const auto alice = manager.getSpeaker("alice");
  EXPECT_THAT(alice->currentEmbedding, ElementsAre(3, 4));
  EXPECT_TRUE(alice->isPermanent);
  EXPECT_EQ(alice->name, "alice");

  manager.reset(true);
  EXPECT_THAT(manager.speakerIds(), ElementsAre("alice"));
  EXPECT_EQ(manager.nextSpeakerId(), 1);
  manager.reset();
  EXPECT_EQ(manager.speakerCount(), 0u);
  EXPECT_TRUE(logged("Speaker database reset"));
}

TEST_F(SpeakerManagerTest, ResetKeepingPermanentSpeakersCountsFromTheirIds) {
  manager.upsertSpeaker("3", voice(3), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
  manager.upsertSpeaker("alice", voice(4), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
  manager.upsertSpeaker("7", voice(7), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
  manager.reset(true);
  EXPECT_THAT(manager.speakerIds(), ElementsAre("3", "alice"));
  EXPECT_EQ(manager.highestSpeakerId(), 3);
  EXPECT_EQ(manager.nextSpeakerId(), 4);
}

TEST_F(SpeakerManagerTest, LoadingKnownSpeakersByMode) {
  manager.initializeKnownSpeakers({known("1", 0), known("5", 10)}, SpeakerInitializationMode::skip, true);
  EXPECT_EQ(manager.highestSpeakerId(), 5);
  EXPECT_EQ(manager.nextSpeakerId(), 6);

  auto wrongSize = std::make_shared<Speaker>("9", std::nullopt, std::vector<float>(192, 1.0f), 0);
  const auto replacement = known("5", 20);
  replacement->name = "New five";
  manager.initializeKnownSpeakers({wrongSize, replacement}, SpeakerInitializationMode::skip, true);
  EXPECT_TRUE(logged("Skipping speaker 9 - invalid embedding size: 192"));
  EXPECT_EQ(manager.getSpeaker("5")->name, "Known 5");

  manager.initializeKnownSpeakers({replacement}, SpeakerInitializationMode::overwrite, true);
  EXPECT_EQ(manager.getSpeaker("5"), replacement);

  const auto held = manager.getSpeaker("1");
  auto incoming = known("1", 0);
  incoming->name = "Merged";
  incoming->updateCount = 4;
  manager.initializeKnownSpeakers({incoming}, SpeakerInitializationMode::merge, true);
  EXPECT_EQ(manager.getSpeaker("1"), held);
  EXPECT_EQ(held->name, "Merged");
  EXPECT_EQ(held->updateCount, 5);
  EXPECT_EQ(held->rawEmbeddings.size(), 2u);
  EXPECT_FLOAT_EQ(held->duration, 20.0f);

  held->isPermanent = true;
  manager.initializeKnownSpeakers({known("1", 30)}, SpeakerInitializationMode::overwrite, true);
  EXPECT_EQ(manager.getSpeaker("1"), held);
  EXPECT_TRUE(logged("Failed to overwrite Speaker 1 because it is permanent. Skipping"));

  manager.initializeKnownSpeakers({known("alice", 40)}, SpeakerInitializationMode::reset, false);
  EXPECT_THAT(manager.speakerIds(), ElementsAre("alice"));
  EXPECT_EQ(manager.highestSpeakerId(), 0);
  EXPECT_EQ(manager.nextSpeakerId(), 1);
}

TEST_F(SpeakerManagerTest, CreationAfterLoadingNeverReplacesAStoredSpeaker) {
  manager.upsertSpeaker("1", voice(0), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
  manager.upsertSpeaker("2", voice(10), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
  // Loading sets the counters from the loaded ids alone: the next id would be 1.
  manager.initializeKnownSpeakers({known("alice", 20)}, SpeakerInitializationMode::skip, true);
  EXPECT_EQ(manager.nextSpeakerId(), 1);
  const auto stored = manager.getSpeaker("1");
  const auto created = manager.assignSpeaker(voice(30), 2.0f);
  EXPECT_EQ(created->id(), "3");
  EXPECT_EQ(manager.getSpeaker("1"), stored);
  EXPECT_EQ(manager.speakerCount(), 4u);
  EXPECT_EQ(manager.nextSpeakerId(), 4);
}

TEST_F(SpeakerManagerTest, MergingPairsSegmentsAndStatistics) {
  manager.upsertSpeaker("1", voice(0), 1.0f, {}, 3, std::nullopt, std::nullopt, false);
  manager.upsertSpeaker("2", voice(0, angleFor(0.1f)), 2.0f, {}, 27, std::nullopt, std::nullopt, false);
  manager.upsertSpeaker("3", voice(50), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
  EXPECT_THAT(manager.findMergeablePairs(), ElementsAre(Pair("2", "1")));
  manager.upsertSpeaker("4", voice(50), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
  EXPECT_THAT(manager.findMergeablePairs(), ElementsAre(Pair("2", "1")));
  EXPECT_TRUE(logged("findMergeablePairs: Skipping 3 and 4 as both are permanent"));
  EXPECT_THAT(manager.findMergeablePairs(std::nullopt, false), ElementsAre(Pair("2", "1"), Pair("3", "4")));

  manager.removeSpeakers([](const Speaker& s) { return s.isPermanent; }, false);
  const auto statistics = manager.globalStatistics();
  EXPECT_EQ(statistics.speakerCount, 2u);
  EXPECT_FLOAT_EQ(statistics.totalDuration, 3.0f);
  EXPECT_FLOAT_EQ(statistics.averageConfidence, 1.0f);
  EXPECT_TRUE(logged("Global stats - Speakers: 2, Duration: 3.0s, Avg confidence: 1.50, With history: 0"));

  const auto segment = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
  manager.getSpeaker("2")->rawEmbeddings.emplace_back(segment, voice(0), WallTime{});
  EXPECT_FALSE(manager.reassignSegment(segment, "1", "2"));
  EXPECT_FALSE(manager.reassignSegment(segment, "2", "9"));
  EXPECT_TRUE(manager.reassignSegment(segment, "2", "1"));
  EXPECT_EQ(manager.getSpeaker("1")->rawEmbeddings.size(), 1u);
  EXPECT_TRUE(manager.getSpeaker("2")->rawEmbeddings.empty());

  manager.mergeSpeaker("2", "9");
  EXPECT_EQ(manager.speakerCount(), 2u);
  manager.mergeSpeaker("2", "1", "Both");
  EXPECT_THAT(manager.speakerIds(), ElementsAre("1"));
  EXPECT_EQ(manager.getSpeaker("1")->name, "Both");
  EXPECT_EQ(manager.getSpeaker("1")->updateCount, 30);
  EXPECT_EQ((SpeakerManager{0.84f, 0.56f, 1.0f, 2.0f}.globalStatistics().speakerCount), 0u);
}

}  // namespace
}  // namespace vocalframe::diarization
